#pragma once
// Brings the main window back when its renderer process ends: an "[ERROR]" line, then the last
// address of the host's own origin is loaded again (the web client's route included, so the
// operator is back on the same screen, still signed in). When the renderer keeps ending (see
// CrashLoopGuard), the window shows the host's own explanation instead, whose button tries once more.
#include "core/crash_loop_guard.h"

#include <QObject>
#include <QWebEnginePage>

#include <chrono>
#include <functional>

namespace corvani {

class MainWindow;

class MainWindowRecovery : public QObject {
    Q_OBJECT
public:
    // Three ends within `crashLoopWindow` give up. `record` (test variants) is told
    // "renderer-ended main <status>" and "renderer-gave-up main".
    MainWindowRecovery(MainWindow& window, std::chrono::milliseconds crashLoopWindow,
                       std::function<void(const QString&)> record, QObject* parent = nullptr);

private:
    void ended(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void retry();
    void reload();

    MainWindow& window_;
    std::function<void(const QString&)> record_;
    CrashLoopGuard guard_;
};

}  // namespace corvani
