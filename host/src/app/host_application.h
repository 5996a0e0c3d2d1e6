#pragma once
// Composes the host: identity slot, profile and own-origin scheme, main window, bridge and windows,
// downloads, printing, and the start-up task, which checks for updates while the rest is made.
#include "app/window_registry.h"
#include "core/identity_slot.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWebChannel;
class QWebEngineProfile;

namespace corvani {

struct HostConfig;
class AppSchemeHandler;
class BridgeCommands;
class DownloadSaver;
class HostBridge;
class MainWindow;
class PrintService;
class SplashReporter;
class StartupTask;
class TestDriver;
class WindowFactory;

class HostApplication : public QObject {
    Q_OBJECT
public:
    HostApplication(const HostConfig& config, QStringList arguments);
    ~HostApplication() override;

    // Creates and shows the main window on the splash page and returns at once. The start-up task,
    // begun when the host was constructed, opens the web client in it once no update is available.
    void start();

    // A later start of the console asked for it: the main window comes to the front, un-minimised.
    void bringToFront();

private:
    QWebEngineProfile* createProfile();
    QWebEngineProfile* reportProfile();
    void installPageScripts();
    void watchDownloads(DownloadSaver* saver);
    void startStartupTask();
    void markMainWindowMade();
    void waitForMainWindow();
    // Runs the start-up task on the runtime; false when it is running or has already succeeded.
    bool runStartupTask();
    void recordEvents();
    AuthState deviceIdentity() const;

    const HostConfig& config_;
    QStringList arguments_;
    bool profileWritable_ = true;
    IdentitySlot identity_;  // first: it exists before anything that may read it
    QThreadPool runtime_;
    WindowRegistry windows_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineProfile* reportProfile_ = nullptr;  // made when the first report window opens
    AppSchemeHandler* scheme_ = nullptr;
    MainWindow* mainWindow_ = nullptr;
    QWebChannel* channel_ = nullptr;
    std::unique_ptr<BridgeCommands> commands_;
    std::unique_ptr<WindowFactory> windowFactory_;
    std::unique_ptr<PrintService> printer_;
    std::unique_ptr<HostBridge> bridge_;
    std::unique_ptr<SplashReporter> reporter_;
    std::shared_ptr<StartupTask> startup_;
    bool splashStarted_ = false;  // UI thread only: the engine has begun the splash page's navigation
    QUrl pendingTarget_;          // UI thread only: the web client, asked for before that
    // The start-up task runs from construction on; it reaches for the main window only once made.
    std::mutex mainWindowMutex_;
    std::condition_variable mainWindowMadeChanged_;
    bool mainWindowMade_ = false;  // under mainWindowMutex_
    // Start-up task: running, ended on an error (may run again on the operator's "重试"), or done.
    enum class StartupState { Running, Failed, Done };
    std::atomic<StartupState> startupState_{StartupState::Running};
    std::function<void(const QString&)> recordEvent_;  // test variants only
    TestDriver* testDriver_ = nullptr;                  // test variants only
};

}  // namespace corvani
