#pragma once
// Brings the main window back when its renderer process ends: an "[ERROR]" line, then the last
// address of the host's own origin is loaded again (the web client's route included, so the
// operator is back on the same screen, still signed in). When the renderer keeps ending (see
// CrashLoopGuard), the window shows the host's own explanation instead, whose button tries once more.
//
// It also sees to it that every page of the host's own origin the window shows has the bridge.
// Qt 6.4.2 sometimes starts a page reloaded right after its renderer ended without the scripts the
// host injects, in both worlds, and keeps every later load in that renderer without them; nothing
// in the page can notice that and ask. So after each load the window asks the page whether
// `corvaniHost` and the channel's transport are there; when not, the scripts and the channel are
// given to the page again and the page is loaded once more. A page still without them after three
// such loads in a row gives the host's own explanation, whose button tries once more.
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
    // The script world of the bridge's channel, and what gives the page its bridge again (its
    // injected scripts and its channel).
    struct Bridge {
        quint32 channelWorld = 0;
        std::function<void()> rearm;
    };

    // Three ends within `crashLoopWindow` give up. `record` (test variants) is told
    // "renderer-ended main <status>", "renderer-gave-up main", "bridge-missing main <address>" and
    // "bridge-gave-up main".
    MainWindowRecovery(MainWindow& window, std::chrono::milliseconds crashLoopWindow, Bridge bridge,
                       std::function<void(const QString&)> record, QObject* parent = nullptr);

private:
    enum class Failure { None, Renderer, Bridge };

    void ended(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void retry();
    void reload();
    void checkBridge(bool loaded);
    void bridgeChecked(bool present);

    MainWindow& window_;
    Bridge bridge_;
    std::function<void(const QString&)> record_;
    CrashLoopGuard guard_;
    Failure shown_ = Failure::None;
    // Counts the page's loads and ends, so that an answer about a page since left is not acted on.
    quint64 load_ = 0;
    int bridgeMisses_ = 0;
};

}  // namespace corvani
