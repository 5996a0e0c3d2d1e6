#include "app/report_window.h"

#include "app/download_saver.h"
#include "app/renderer_watch.h"
#include "app/report_address.h"
#include "app/report_page.h"
#include "app/print_dialogs.h"
#include "app/report_printer.h"

#ifdef CORVANI_HAVE_CUPS
#include "app/cups_print_job.h"
#endif

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace corvani {
namespace {

constexpr int kTransferTimeoutMs = 30000;
constexpr qint64 kMaxDocumentBytes = 200 * 1024 * 1024;
const QString kPrintFailed = QStringLiteral("报表打印失败: ");

}  // namespace

ReportWindow::ReportWindow(QWebEngineProfile* profile, const QJsonObject& options, const Settings& settings)
    : address_(options.value("url").toString()), downloadBase_(settings.downloadBase), view_(new QWebEngineView(this)),
      page_(new ReportPage(profile, settings.downloadBase, view_)), printToPdfPath_(settings.printToPdfPath),
      recordEvent_(settings.recordEvent) {
    setAttribute(Qt::WA_DeleteOnClose);

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->setMovable(false);
    saveAction_ = toolbar->addAction(QStringLiteral("保存"));
    saveAction_->setShortcut(QKeySequence::Save);
    printAction_ = toolbar->addAction(QStringLiteral("打印"));
    printAction_->setShortcut(QKeySequence::Print);
    connect(saveAction_, &QAction::triggered, this, &ReportWindow::save);
    connect(printAction_, &QAction::triggered, this, &ReportWindow::print);
    // The last print's outcome, beside the buttons.
    outcome_ = new QLabel(toolbar);
    outcome_->setContentsMargins(12, 0, 12, 0);
    toolbar->addWidget(outcome_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(view_);
    view_->setPage(page_);
    view_->setAcceptDrops(false);
    applyOptions(options);

    // Whatever asks the engine to print this page gets the document printed instead.
    connect(page_, &QWebEnginePage::printRequested, this, &ReportWindow::print);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, &ReportWindow::rendererEnded);
    view_->setUrl(address_);
}

void ReportWindow::applyOptions(const QJsonObject& options) {
    setWindowTitle(options.value("title").toString());
    resize(options.value("width").toInt(800), options.value("height").toInt(600));
    if (!options.value("resizable").toBool(true)) setFixedSize(size());
    if (!options.value("maximizable").toBool(true)) setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (options.value("center").toBool(false)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    }
}

void ReportWindow::save() {
    if (saveFetch_) return;  // one save at a time
    saveFetch_ = fetch(saveAction_, [this](QNetworkReply* reply) { saveFetched(reply); });
}

void ReportWindow::saveFetched(QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) {
        showFailure(QStringLiteral("报表保存失败: "), reply->errorString());
        return;
    }
    // Named after the document the service finally sent (a redirect may have renamed it).
    QString error;
    if (DownloadSaver::saveFile(reply->url().fileName(), reply->readAll(), &error).isEmpty())
        showFailure(QStringLiteral("报表保存失败: "), error);
}

void ReportWindow::print() {
    if (printFetch_) return;  // one print at a time
    printFetch_ = fetch(printAction_, [this](QNetworkReply* reply) { printFetched(reply); });
}

QNetworkReply* ReportWindow::fetch(QAction* action, std::function<void(QNetworkReply*)> done) {
    // The viewer holds its copy of the document out of reach; fetch it again (the service's
    // files are static).
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(address_);
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect is followed only below the download base, like the window's own navigations.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    action->setEnabled(false);
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& target) {
        if (ReportAddress::isUnderBase(target, downloadBase_)) emit reply->redirectAllowed();
        else reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDocumentBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, action, done = std::move(done)] {
        reply->deleteLater();
        action->setEnabled(true);
        done(reply);
    });
    return reply;
}

void ReportWindow::printFetched(QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) {
        showFailure(kPrintFailed, reply->errorString());
        return;
    }
    const QByteArray pdf = reply->readAll();
    if (!printToPdfPath_.isEmpty()) {
        // The test variants' printer is a PDF file: printing a PDF there gives the document.
        QSaveFile out(printToPdfPath_);
        if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
            showFailure(kPrintFailed, out.errorString());
        return;
    }
    // Without a queue the dialog would offer only a file that nobody asked for.
    if (!printDialogs::anyQueue()) {
        showFailure(kPrintFailed, QStringLiteral("没有可用的打印机"));
        return;
    }
    // Named after the document, which tells reports apart without naming the child.
    const QString title = QStringLiteral("报表 ") + reply->url().fileName();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    printer.setDocName(title);
    if (!printDialogs::choose(printer, this, true, recordEvent_)) {
        showOutcome(QStringLiteral("已取消打印"));
        return;
    }
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // "Print to file" chosen in the dialog: the document itself is that file.
        QSaveFile out(printer.outputFileName());
        if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
            showFailure(kPrintFailed, out.errorString());
        else
            showOutcome(QStringLiteral("已保存为PDF文件"));
        return;
    }
#ifdef CORVANI_HAVE_CUPS
    // The document itself goes to the queue: text stays text, at the print system's own speed.
    showOutcome(QStringLiteral("正在发送到打印机"));
    auto* job = CupsPrintJob::start({printer.printerName().toUtf8(), title.toUtf8(), pdf,
                                     CupsPrintJob::optionsOf(printer, false)});
    connect(job, &CupsPrintJob::accepted, this, [this] { showOutcome(QStringLiteral("已发送到打印机")); });
    connect(job, &CupsPrintJob::refused, this, [this](const QString& reason) {
        showOutcome(QStringLiteral("打印失败"));
        showFailure(kPrintFailed, reason);
    });
    connect(job, &CupsPrintJob::ended, this, [this](bool printed, const QString& reason) {
        if (printed) return;
        showOutcome(QStringLiteral("打印失败"));
        showFailure(kPrintFailed, reason);
    });
#else
    if (const QString error = ReportPrinter::print(pdf, printer); !error.isEmpty()) showFailure(kPrintFailed, error);
    else showOutcome(QStringLiteral("已发送到打印机"));
#endif
}

void ReportWindow::showOutcome(const QString& text) {
    outcome_->setText(text);
    if (recordEvent_) recordEvent_(QStringLiteral("report-print ") + text);
}

void ReportWindow::showFailure(const QString& what, const QString& text) {
    if (recordEvent_) recordEvent_(QStringLiteral("report-failure ") + what + text);
    // Not modal to the application: the main window stays usable while the note is up.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), what + text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ReportWindow::rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    RendererWatch::logEnd("报表窗口页面进程已结束", status, exitCode);
    // Once the report is shown again; a renderer that ends a second time closes the window, so the
    // operator opens the report afresh instead of looking at a dead page. Queued: the engine is
    // still inside its report of the end.
    if (reloaded_) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    reloaded_ = true;
    QMetaObject::invokeMethod(this, [this] { view_->setUrl(address_); }, Qt::QueuedConnection);
}

}  // namespace corvani
