#include "app/renderer_watch.h"

#include "core/log.h"

#include <memory>

namespace corvani::RendererWatch {

QString describe(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    QString kind;
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus: kind = QStringLiteral("正常退出"); break;
    case QWebEnginePage::AbnormalTerminationStatus: kind = QStringLiteral("异常退出"); break;
    case QWebEnginePage::CrashedTerminationStatus: kind = QStringLiteral("崩溃"); break;
    case QWebEnginePage::KilledTerminationStatus: kind = QStringLiteral("被强制结束"); break;
    }
    return QStringLiteral("%1 (退出码 %2)").arg(kind).arg(exitCode);
}

void logEnd(const char* what, QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    log::error(what, describe(status, exitCode).toStdString());
}

void recordPids(QWebEnginePage* page, const QString& label, const Record& record) {
    if (!record) return;
    // The engine tells of a new process when the page commits a load in it; a page whose renderer
    // ended learns its new one with the next load.
    auto last = std::make_shared<qint64>(0);
    auto note = [page, label, record, last] {
        const qint64 pid = page->renderProcessPid();
        if (pid <= 0 || pid == *last) return;
        *last = pid;
        record(QStringLiteral("renderer %1 %2").arg(label).arg(pid));
    };
    QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, page, note);
    QObject::connect(page, &QWebEnginePage::loadStarted, page, note);
    QObject::connect(page, &QWebEnginePage::loadFinished, page, note);
    note();
}

}  // namespace corvani::RendererWatch
