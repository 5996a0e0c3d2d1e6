#include "app/print_service.h"

#include "app/scheme_handler.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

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

PrintService::PrintService(QWebEngineProfile* profile, AppSchemeHandler& scheme, QString pdfPath, QObject* parent)
    : QObject(parent), profile_(profile), scheme_(scheme), pdfPath_(std::move(pdfPath)) {}

PrintService::~PrintService() { delete view_; }

void PrintService::print(const QByteArray& html, Done done) {
    queue_.enqueue(Job{html, std::move(done)});
    if (!busy_) startNext();
}

void PrintService::startNext() {
    if (queue_.isEmpty()) return;
    busy_ = true;
    if (!view_) {
        // Never shown on screen, but laid out and rendered like a window so that it can print.
        view_ = new QWebEngineView();
        view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->setPage(new QWebEnginePage(profile_, view_));
        view_->resize(794, 1123);
        view_->show();
        connect(view_, &QWebEngineView::loadFinished, this, &PrintService::printLoaded);
        connect(view_, &QWebEngineView::printFinished, this, [this](bool ok) {
            finish(ok, ok ? QString() : QStringLiteral("打印失败"));
        });
        connect(view_->page(), &QWebEnginePage::pdfPrintingFinished, this, [this](const QString&, bool ok) {
            finish(ok, ok ? QString() : QStringLiteral("打印失败"));
        });
    }
    current_ = scheme_.publishPrintDocument(queue_.head().html);
    view_->setUrl(current_);
}

void PrintService::printLoaded(bool loaded) {
    if (!busy_ || view_->url() != current_) return;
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
    QPrintDialog dialog(printer.get(), dialogParent_);
    if (dialog.exec() != QDialog::Accepted) {
        finish(false, QStringLiteral("已取消打印"));
        return;
    }
    // The printer must live until the engine reports the end of the print.
    connect(view_, &QWebEngineView::printFinished, this, [printer] {}, Qt::SingleShotConnection);
    view_->print(printer.get());
}

void PrintService::finish(bool ok, const QString& error) {
    if (!busy_) return;
    scheme_.withdrawPrintDocument(current_);
    Job job = queue_.dequeue();
    busy_ = false;
    current_ = QUrl();
    if (job.done) job.done(ok, error);
    startNext();
}

}  // namespace corvani
