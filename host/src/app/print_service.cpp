#include "app/print_service.h"

#include "app/renderer_watch.h"
#include "app/scheme_handler.h"
#include "core/log.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace corvani {
namespace {

// A4 portrait without margins: the printed forms are a 1000 x 1414 px page box (A4's proportion),
// which the engine then fits to the page's width, 1000 px to 210 mm, filling exactly one page. The
// print document asks for the same page (@page without margin).
QPageLayout a4Portrait() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

}  // namespace

PrintService::PrintService(QWebEngineProfile* profile, AppSchemeHandler& scheme, QString pdfPath, int timeoutMs,
                           QObject* parent)
    : QObject(parent), profile_(profile), scheme_(scheme), pdfPath_(std::move(pdfPath)) {
    watch_.setSingleShot(true);
    watch_.setInterval(timeoutMs);
    connect(&watch_, &QTimer::timeout, this, &PrintService::timedOut);
}

PrintService::~PrintService() { delete view_; }

void PrintService::print(const QByteArray& html, Done done) {
    queue_.enqueue(Job{html, std::move(done)});
    if (!busy_) startNext();
}

void PrintService::startNext() {
    if (queue_.isEmpty()) return;
    busy_ = true;
    current_ = scheme_.publishPrintDocument(queue_.head().html);
    printView()->setUrl(current_);
    watch_.start();
    if (record_) record_(QStringLiteral("print-started"));
}

QWebEngineView* PrintService::printView() {
    if (view_) return view_;
    // Never shown on screen, but laid out and rendered like a window so that it can print.
    view_ = new QWebEngineView();
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    view_->setPage(new QWebEnginePage(profile_, view_));
    RendererWatch::recordPids(view_->page(), QStringLiteral("print"), record_);
    view_->resize(794, 1123);
    view_->show();
    connect(view_, &QWebEngineView::loadFinished, this, &PrintService::printLoaded);
    connect(view_, &QWebEngineView::printFinished, this, [this](bool ok) {
        finish(ok, ok ? QString() : QStringLiteral("打印失败"));
    });
    connect(view_->page(), &QWebEnginePage::pdfPrintingFinished, this, [this](const QString&, bool ok) {
        finish(ok, ok ? QString() : QStringLiteral("打印失败"));
    });
    connect(view_->page(), &QWebEnginePage::renderProcessTerminated, this, &PrintService::rendererEnded);
    return view_;
}

void PrintService::rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    RendererWatch::logEnd("打印页面进程已结束", status, exitCode);
    discardView();
    finish(false, QStringLiteral("打印失败"));
}

void PrintService::timedOut() {
    if (!busy_) return;
    log::error("打印未在时限内完成", current_.toString().toStdString());
    discardView();
    finish(false, QStringLiteral("打印失败"));
}

// The page is dead or stuck: the next print gets a new one, and nothing of this one can still report.
void PrintService::discardView() {
    QWebEngineView* dead = std::exchange(view_, nullptr);
    if (!dead) return;
    dead->disconnect(this);
    dead->page()->disconnect(this);
    dead->deleteLater();
}

void PrintService::printLoaded(bool loaded) {
    if (!busy_ || !view_ || view_->url() != current_) return;
    if (!loaded) {
        finish(false, QStringLiteral("打印内容加载失败"));
        return;
    }
    if (!pdfPath_.isEmpty()) {
        view_->page()->printToPdf(pdfPath_, a4Portrait());
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // The whole sheet is the page, so that a printer's own minimum margins do not refuse the layout.
    printer->setFullPage(true);
    printer->setPageLayout(a4Portrait());
    const QUrl printing = current_;
    QPrintDialog dialog(printer.get(), dialogParent_);
    // The operator's time in the dialog is not the print's.
    watch_.stop();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // While the dialog was up, the page's renderer may have ended and taken this print with it.
    if (current_ != printing || !view_) return;
    if (!accepted) {
        finish(false, QStringLiteral("已取消打印"));
        return;
    }
    watch_.start();
    // The printer must live until the engine reports the end of the print, or the view is gone.
    connect(view_, &QWebEngineView::printFinished, view_, [printer] {}, Qt::SingleShotConnection);
    view_->print(printer.get());
}

void PrintService::finish(bool ok, const QString& error) {
    if (!busy_) return;
    watch_.stop();
    scheme_.withdrawPrintDocument(current_);
    Job job = queue_.dequeue();
    busy_ = false;
    current_ = QUrl();
    if (job.done) job.done(ok, error);
    startNext();
}

}  // namespace corvani
