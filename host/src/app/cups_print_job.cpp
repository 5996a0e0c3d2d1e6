#include "app/cups_print_job.h"

#include "core/log.h"

#include <QMetaObject>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace corvani {
namespace {

using Clock = std::chrono::steady_clock;

// How long the print system may keep any one answer waiting, and how long a job is followed in all
// (a queue whose printer is off holds its jobs until someone turns it on).
constexpr double kAnswerWaitSeconds = 15.0;
constexpr auto kGiveUpAfter = std::chrono::minutes(10);
constexpr auto kFollowFor = std::chrono::minutes(30);
constexpr auto kFollowEvery = std::chrono::milliseconds(500);

// Every wait on the print system's socket asks this again: go on waiting until the job's deadline.
int keepWaiting(http_t*, void* deadline) { return Clock::now() < *static_cast<Clock::time_point*>(deadline) ? 1 : 0; }

QString lastError() { return QString::fromUtf8(cupsLastErrorString()); }

struct JobState {
    int state = 0;  // ipp_jstate_t, 0 when the print system gave no answer
    QString reason;  // the printer's words on the job
    QStringList reasons;  // the print system's keywords
};

// What the queue's printer says of itself ("Filter failed", "Backend failed", a printer's own words).
QString printerMessage(http_t* http, const char* queue) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    ipp_t* answer = cupsDoRequest(http, request, "/");
    QString message;
    if (!answer) return message;
    if (ipp_attribute_t* text = ippFindAttribute(answer, "printer-state-message", IPP_TAG_TEXT))
        message = QString::fromUtf8(ippGetString(text, 0, nullptr));
    ippDelete(answer);
    return message;
}

JobState askJobState(http_t* http, int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* answer = cupsDoRequest(http, request, "/");
    JobState job;
    if (!answer) return job;
    if (ipp_attribute_t* state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM)) job.state = ippGetInteger(state, 0);
    if (ipp_attribute_t* message = ippFindAttribute(answer, "job-printer-state-message", IPP_TAG_TEXT))
        job.reason = QString::fromUtf8(ippGetString(message, 0, nullptr));
    if (ipp_attribute_t* reasons = ippFindAttribute(answer, "job-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(reasons); ++i) {
            const QString word = QString::fromUtf8(ippGetString(reasons, i, nullptr));
            if (word != QLatin1String("none") && word != QLatin1String("processing-to-stop-point")) job.reasons << word;
        }
    }
    ippDelete(answer);
    return job;
}

// Runs on the job's own thread. `post` carries a step back to the job's thread.
template <typename Post>
void sendAndFollow(const CupsPrintJob::Request& request, Post post) {
    Clock::time_point deadline = Clock::now() + kGiveUpAfter;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
    if (!http) {
        const QString reason = QStringLiteral("无法连接打印服务（%1）").arg(QString::fromLocal8Bit(std::strerror(errno)));
        post([reason](CupsPrintJob* job) { emit job->refused(reason); }, true);
        return;
    }
    httpSetTimeout(http, kAnswerWaitSeconds, keepWaiting, &deadline);

    cups_option_t* options = nullptr;
    int optionCount = 0;
    for (const auto& [name, value] : request.options)
        optionCount = cupsAddOption(name.constData(), value.constData(), optionCount, &options);
    const char* queue = request.queue.constData();
    const int jobId = cupsCreateJob(http, queue, request.title.constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    QString refusal;
    if (jobId <= 0) {
        refusal = lastError();
    } else if (cupsStartDocument(http, queue, jobId, request.title.constData(), CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE ||
               cupsWriteRequestData(http, request.document.constData(), size_t(request.document.size())) != HTTP_STATUS_CONTINUE) {
        refusal = lastError();
        cupsFinishDocument(http, queue);
        cupsCancelJob2(http, queue, jobId, 0);
    } else if (cupsFinishDocument(http, queue) > IPP_STATUS_OK_CONFLICTING) {
        refusal = lastError();
    }
    if (!refusal.isEmpty()) {
        httpClose(http);
        post([refusal](CupsPrintJob* job) { emit job->refused(refusal); }, true);
        return;
    }
    post([jobId](CupsPrintJob* job) { emit job->accepted(jobId); }, false);

    const Clock::time_point followUntil = Clock::now() + kFollowFor;
    while (Clock::now() < followUntil) {
        std::this_thread::sleep_for(kFollowEvery);
        deadline = Clock::now() + kGiveUpAfter;
        const JobState job = askJobState(http, jobId);
        if (job.state < IPP_JSTATE_CANCELED) continue;  // pending, held, processing or stopped; or no answer
        const bool printed = job.state == IPP_JSTATE_COMPLETED;
        // The most telling words there are: the printer's on the job, then on itself, then the
        // print system's keywords.
        QString reason = job.reason;
        if (!printed && reason.isEmpty()) reason = printerMessage(http, queue);
        if (!printed && reason.isEmpty()) reason = job.reasons.join(QLatin1Char(','));
        if (!printed && reason.isEmpty())
            reason = job.state == IPP_JSTATE_CANCELED ? QStringLiteral("打印任务已被取消") : QStringLiteral("打印任务已中止");
        httpClose(http);
        post([printed, reason](CupsPrintJob* done) { emit done->ended(printed, reason); }, true);
        return;
    }
    httpClose(http);
    post([](CupsPrintJob*) { log::warn("打印任务的结果未知：等待打印服务超时"); }, true);
}

}  // namespace

QList<QPair<QByteArray, QByteArray>> CupsPrintJob::optionsOf(const QPrinter& printer, bool form) {
    QList<QPair<QByteArray, QByteArray>> options;
    auto add = [&options](const QByteArray& name, const QByteArray& value) { options.append(qMakePair(name, value)); };
    add("copies", QByteArray::number(std::max(1, printer.copyCount())));
    if (printer.copyCount() > 1) add("collate", printer.collateCopies() ? "true" : "false");
    switch (printer.duplex()) {
    case QPrinter::DuplexNone: add("sides", "one-sided"); break;
    case QPrinter::DuplexAuto:
    case QPrinter::DuplexLongSide: add("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: add("sides", "two-sided-short-edge"); break;
    }
    if (printer.colorMode() == QPrinter::GrayScale) add("print-color-mode", "monochrome");
    if (form) {
        // The forms are A4 and drawn at their own size: the queue is asked for A4 paper, whatever
        // it holds by default, and nothing is scaled.
        add("media", "A4");
        add("print-scaling", "none");
    } else {
        const QString paper = printer.pageLayout().pageSize().key();
        if (!paper.isEmpty()) add("media", paper.toUtf8());
        if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            const int last = printer.toPage() >= printer.fromPage() ? printer.toPage() : printer.fromPage();
            add("page-ranges", QByteArray::number(printer.fromPage()) + '-' + QByteArray::number(last));
        }
    }
    return options;
}

CupsPrintJob* CupsPrintJob::start(Request request) {
    auto* job = new CupsPrintJob();
    // The job object outlives the thread's last step: that step deletes it on the job's thread.
    std::thread([job, request = std::move(request)] {
        sendAndFollow(request, [job](auto step, bool last) {
            QMetaObject::invokeMethod(job, [job, step = std::move(step), last] {
                step(job);
                if (last) job->deleteLater();
            }, Qt::QueuedConnection);
        });
    }).detach();
    return job;
}

}  // namespace corvani
