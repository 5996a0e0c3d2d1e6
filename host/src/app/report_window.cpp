#include "app/report_window.h"

#include "app/report_address.h"
#include "app/report_page.h"
#include "app/report_printer.h"

#include <QAction>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPrintDialog>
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

}  // namespace

ReportWindow::ReportWindow(QWebEngineProfile* profile, const QJsonObject& options, const Settings& settings)
    : address_(options.value("url").toString()), downloadBase_(settings.downloadBase), view_(new QWebEngineView(this)),
      page_(new ReportPage(profile, settings.downloadBase, view_)), printToPdfPath_(settings.printToPdfPath) {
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
    // A download of the profile: the download folder, under a name that overwrites nothing.
    page_->download(address_);
}

void ReportWindow::print() {
    if (printFetch_) return;  // one print at a time
    // The viewer holds its copy of the document out of reach; fetch it again (the service's
    // files are static).
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(address_);
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect is followed only below the download base, like the window's own navigations.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    printFetch_ = reply;
    printAction_->setEnabled(false);
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& target) {
        if (ReportAddress::isUnderBase(target, downloadBase_)) emit reply->redirectAllowed();
        else reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDocumentBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { printFetched(reply); });
}

void ReportWindow::printFetched(QNetworkReply* reply) {
    reply->deleteLater();
    printAction_->setEnabled(true);
    if (reply->error() != QNetworkReply::NoError) {
        showFailure(reply->errorString());
        return;
    }
    const QByteArray pdf = reply->readAll();
    if (!printToPdfPath_.isEmpty()) {
        // The test variants' printer is a PDF file: printing a PDF there gives the document.
        QSaveFile out(printToPdfPath_);
        if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
            showFailure(out.errorString());
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    if (dialog.exec() != QDialog::Accepted) return;
    if (const QString error = ReportPrinter::print(pdf, printer); !error.isEmpty()) showFailure(error);
}

void ReportWindow::showFailure(const QString& text) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("报表打印失败: ") + text);
}

}  // namespace corvani
