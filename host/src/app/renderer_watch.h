#pragma once
// The engine's renderer processes can end under a page at any time (the out-of-memory killer, a
// driver fault, a crash in the engine). Helpers shared by every page the host owns: the log line of
// such an end and, for test variants, the process id each page is rendered by.
#include <QString>
#include <QWebEnginePage>

#include <functional>

namespace corvani {

namespace RendererWatch {

// "被强制结束 (退出码 9)" and the like.
QString describe(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

// Writes the "[ERROR]" line of a renderer end under `what` ("主窗口页面进程已结束" and the like).
void logEnd(const char* what, QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

// Test variants: records "renderer <label> <pid>" whenever the page gets a new renderer process.
using Record = std::function<void(const QString& event)>;
void recordPids(QWebEnginePage* page, const QString& label, const Record& record);

}  // namespace RendererWatch

}  // namespace corvani
