#include "app/renderer_watch.h"

#include "core/log.h"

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
    QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, page, [label, record](qint64 pid) {
        if (pid > 0) record(QStringLiteral("renderer %1 %2").arg(label).arg(pid));
    });
}

}  // namespace corvani::RendererWatch
