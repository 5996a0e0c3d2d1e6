// The floor of the start-up benchmark: the least a Qt WebEngine program does to show one page from
// its own scheme and run one script. Writes the same event lines as the host's test variants
// (`<epoch ms> loaded ok <url>`, then `<epoch ms> ready`) to CORVANI_TEST_EVENT_LOG.
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

constexpr char kPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>floor</p><script>addEventListener('load', function () { document.title = 'ready'; });</script>"
    "</body></html>";

class PageHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData(kPage);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
};

void record(const QString& event) {
    QFile log(qEnvironmentVariable("CORVANI_TEST_EVENT_LOG"));
    if (log.fileName().isEmpty() || !log.open(QIODevice::Append | QIODevice::Text)) return;
    log.write(QString::number(QDateTime::currentMSecsSinceEpoch()).toUtf8() + ' ' + event.toUtf8() + '\n');
}

}  // namespace

int main(int argc, char** argv) {
    QWebEngineUrlScheme scheme("floor");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    QApplication app(argc, argv);

    QWebEngineProfile profile(QStringLiteral("floor"));
    PageHandler handler;
    profile.installUrlSchemeHandler("floor", &handler);
    QWebEngineView view;
    view.setPage(new QWebEnginePage(&profile, &view));
    QObject::connect(&view, &QWebEngineView::loadFinished, [&view](bool ok) {
        record(QStringLiteral("loaded %1 %2").arg(ok ? "ok" : "failed", view.url().toString()));
    });
    QObject::connect(&view, &QWebEngineView::titleChanged, [](const QString& title) {
        if (title == QLatin1String("ready")) record(QStringLiteral("ready"));
    });
    view.resize(800, 600);
    view.show();
    view.setUrl(QUrl(QStringLiteral("floor://localhost/index.html")));
    return app.exec();
}
