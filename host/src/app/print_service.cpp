#include "app/print_service.h"

#include "app/print_dialogs.h"
#include "app/renderer_watch.h"
#include "app/scheme_handler.h"
#include "core/log.h"

#ifdef CORVANI_HAVE_CUPS
#include "app/cups_print_job.h"
#endif

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <utility>

namespace corvani {
namespace {

const QString kFailed = QStringLiteral("打印失败");

// A4 portrait without margins: the printed forms are a 1000 x 1414 px page box (A4's proportion),
// which the engine then fits to the page's width, 1000 px to 210 mm, filling exactly one page. The
// print document asks for the same page (@page without margin).
QPageLayout a4Portrait() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// A queue's job name: one line, of a length every print system takes.
QString jobTitle(QString title) {
    title = title.simplified();
    return title.isEmpty() ? QStringLiteral("打印") : title.left(120);
}

}  // namespace

PrintService::PrintService(QWebEngineProfile* profile, AppSchemeHandler& scheme, QString pdfPath, int timeoutMs,
                           QObject* parent)
    : QObject(parent), profile_(profile), scheme_(scheme), pdfPath_(std::move(pdfPath)) {
    watch_.setSingleShot(true);
    watch_.setInterval(timeoutMs);
    connect(&watch_, &QTimer::timeout, this, &PrintService::timedOut);
}

PrintService::~PrintService() {
    // Pages go before the profile they use, also those the engine never said it ended.
    for (const auto& old : std::as_const(retired_)) delete old.data();
    delete view_;
}

void PrintService::print(const QByteArray& html, const QString& title, Done done) {
    queue_.enqueue(Job{html, jobTitle(title), std::move(done)});
    if (phase_ == Phase::Idle) startNext();
}

void PrintService::startNext() {
    if (queue_.isEmpty()) return;
    phase_ = Phase::Loading;
    ++ticket_;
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
        if (phase_ == Phase::Printing) finish({ok, QStringLiteral("sent"), ok ? QStringLiteral("已发送到打印机") : kFailed});
    });
    connect(view_->page(), &QWebEnginePage::pdfPrintingFinished, this, [this](const QString&, bool ok) {
        if (phase_ == Phase::Printing) finish({ok, QStringLiteral("saved"), ok ? QStringLiteral("已保存为PDF文件") : kFailed});
    });
    connect(view_->page(), &QWebEnginePage::renderProcessTerminated, this, &PrintService::rendererEnded);
    return view_;
}

void PrintService::rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    RendererWatch::logEnd("打印页面进程已结束", status, exitCode);
    // While the engine prints, it still holds the page (and the printer) until it says it ended.
    if (phase_ == Phase::Printing) retireView();
    else discardView();
    // Once its PDF is made, a print no longer needs its page.
    if (phase_ == Phase::Loading || phase_ == Phase::Choosing || phase_ == Phase::Printing) fail(kFailed);
}

void PrintService::timedOut() {
    log::error("打印未在时限内完成", current_.toString().toStdString());
    switch (phase_) {
    case Phase::Loading:
        discardView();
        fail(kFailed);
        break;
    case Phase::Printing:
        retireView();
        fail(kFailed);
        break;
    case Phase::Sending:
        // The print system has the job, or may yet take it: printing again could give two copies.
        finish({true, QStringLiteral("waiting"),
                QStringLiteral("打印任务仍在等待打印服务（打印机：%1），请勿重复打印").arg(sendingTo_)});
        break;
    case Phase::Idle:
    case Phase::Choosing:
        break;
    }
}

// The page is dead or stuck: the next print gets a new one, and nothing of this one can still report.
void PrintService::discardView() {
    QWebEngineView* dead = std::exchange(view_, nullptr);
    if (!dead) return;
    dead->disconnect(this);
    dead->page()->disconnect(this);
    dead->deleteLater();
}

// The engine still prints this page: it goes once the engine says the print ended; the next print
// gets a new page.
void PrintService::retireView() {
    QWebEngineView* old = std::exchange(view_, nullptr);
    if (!old) return;
    old->disconnect(this);
    old->page()->disconnect(this);
    retired_.removeAll(nullptr);
    retired_.append(old);
    connect(old, &QWebEngineView::printFinished, old, &QObject::deleteLater);
    connect(old->page(), &QWebEnginePage::pdfPrintingFinished, old, &QObject::deleteLater);
}

void PrintService::printLoaded(bool loaded) {
    if (phase_ != Phase::Loading || !view_ || view_->url() != current_) return;
    if (!loaded) {
        fail(QStringLiteral("打印内容加载失败"));
        return;
    }
    if (!pdfPath_.isEmpty()) {
        printToPdfFile(pdfPath_);
        return;
    }
    chooseAndPrint();
}

void PrintService::chooseAndPrint() {
    // The operator's time in the dialogs is not the print's.
    watch_.stop();
    phase_ = Phase::Choosing;
    // Without a queue the dialog would offer only a file that nobody asked for.
    if (!printDialogs::anyQueue()) {
        fail(QStringLiteral("没有可用的打印机"));
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // The whole sheet is the page, so that a printer's own minimum margins do not refuse the layout.
    printer->setFullPage(true);
    printer->setPageLayout(a4Portrait());
    printer->setDocName(queue_.head().title);
    const int ticket = ticket_;
    const bool chosen = printDialogs::choose(*printer, dialogParent_, false, record_);
    // While the dialog was up, the page's renderer may have ended and taken this print with it.
    if (ticket != ticket_ || phase_ != Phase::Choosing || !view_) return;
    if (!chosen || !printDialogs::acceptPaper(*printer, dialogParent_, record_)) {
        fail(QStringLiteral("已取消打印"));
        return;
    }
    if (ticket != ticket_ || phase_ != Phase::Choosing || !view_) return;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        printToPdfFile(printer->outputFileName());
        return;
    }
    printThroughEngine(printer);
}

void PrintService::printToPdfFile(const QString& file) {
    phase_ = Phase::Printing;
    watch_.start();
    view_->page()->printToPdf(file, a4Portrait());
}

#ifdef CORVANI_HAVE_CUPS

void PrintService::printThroughEngine(std::shared_ptr<QPrinter> printer) {
    phase_ = Phase::Printing;
    watch_.start();
    const int ticket = ticket_;
    QPointer<QWebEngineView> view = view_;
    view_->page()->printToPdf([this, guard = QPointer<PrintService>(this), view, ticket, printer](const QByteArray& pdf) {
        if (!guard) return;
        if (view && view != view_) view->deleteLater();  // retired while the engine made the PDF
        if (ticket != ticket_ || phase_ != Phase::Printing) return;
        if (pdf.isEmpty()) {
            fail(kFailed);
            return;
        }
        sendToQueue(pdf, printer);
    }, a4Portrait());
}

void PrintService::sendToQueue(const QByteArray& pdf, std::shared_ptr<QPrinter> printer) {
    phase_ = Phase::Sending;
    const int ticket = ticket_;
    const QString queue = printer->printerName();
    sendingTo_ = queue;
    const QString title = queue_.head().title;
    const QString named = QStringLiteral("（%1：%2）").arg(queue, title);
    auto* job = CupsPrintJob::start({queue.toUtf8(), title.toUtf8(), pdf, CupsPrintJob::optionsOf(*printer, true)});
    // Whether the answer to the page is still this job's to give, or was given ("still waiting").
    auto answering = [this, ticket] { return ticket == ticket_ && phase_ == Phase::Sending; };
    connect(job, &CupsPrintJob::accepted, this, [this, answering, named](int jobId) {
        log::debug(("打印任务已被打印服务接收" + named + " #" + QString::number(jobId)).toStdString());
        if (answering()) finish({true, QStringLiteral("sent"), QStringLiteral("已发送到打印机")});
        else tell(QStringLiteral("已发送到打印机") + named);
    });
    connect(job, &CupsPrintJob::refused, this, [this, answering, named](const QString& reason) {
        log::error("打印失败" + named.toStdString(), reason.toStdString());
        if (answering()) fail(kFailed + QStringLiteral("：") + reason);
        else tell(kFailed + QStringLiteral("：") + reason + named);
    });
    connect(job, &CupsPrintJob::ended, this, [this, named](bool printed, const QString& reason) {
        if (record_) record_(QStringLiteral("print-job-ended ") + (printed ? "printed" : "failed"));
        if (printed) {
            log::debug(("打印完成" + named).toStdString());
            return;
        }
        log::error("打印失败" + named.toStdString(), reason.toStdString());
        tell(kFailed + QStringLiteral("：") + reason + named);
    });
}

#else

void PrintService::printThroughEngine(std::shared_ptr<QPrinter> printer) {
    phase_ = Phase::Printing;
    watch_.start();
    // The printer must live until the engine reports the end of the print: the engine draws into it
    // until then, also after this print's time limit (the view is then retired, not deleted).
    connect(view_, &QWebEngineView::printFinished, view_, [printer] {}, Qt::SingleShotConnection);
    view_->print(printer.get());
}

#endif

void PrintService::tell(const QString& text) {
    if (record_) record_(QStringLiteral("notice ") + text);
    if (notice_) notice_(text);
}

void PrintService::finish(const Outcome& outcome) {
    if (phase_ == Phase::Idle) return;
    watch_.stop();
    scheme_.withdrawPrintDocument(current_);
    Job job = queue_.dequeue();
    phase_ = Phase::Idle;
    current_ = QUrl();
    if (record_) record_(QStringLiteral("print-outcome ") + outcome.message);
    if (job.done) job.done(outcome);
    startNext();
}

}  // namespace corvani
