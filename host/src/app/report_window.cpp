#include "app/report_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace corvani {
namespace {

// A plain page: it shows its document and nothing more (no pop-ups).
class ReportPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

}  // namespace

bool ReportWindow::isAllowedAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http");
}

ReportWindow::ReportWindow(QWebEngineProfile* profile, const QJsonObject& options)
    : view_(new QWebEngineView(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    auto* page = new ReportPage(profile, view_);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    view_->setPage(page);

    setWindowTitle(options.value("title").toString());
    resize(options.value("width").toInt(800), options.value("height").toInt(600));
    if (!options.value("resizable").toBool(true)) setFixedSize(size());
    if (!options.value("maximizable").toBool(true))
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (options.value("center").toBool(false)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    view_->setUrl(QUrl(options.value("url").toString()));
}

ReportWindow::~ReportWindow() {
    // Pages must go before the profile they belong to; the view owns the page.
    delete view_;
}

}  // namespace corvani
