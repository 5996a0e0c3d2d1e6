#pragma once
// Composes the host: identity slot, profile and own-origin scheme, main window, bridge and windows,
// downloads, printing, and the start-up task that runs once the main window exists.
#include "app/window_registry.h"
#include "core/identity_slot.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineProfile;

namespace corvani {

struct HostConfig;
class AppSchemeHandler;
class BridgeCommands;
class HostBridge;
class MainWindow;
class PrintService;
class SplashReporter;
class TestDriver;
class WindowFactory;

class HostApplication : public QObject {
    Q_OBJECT
public:
    HostApplication(const HostConfig& config, QStringList arguments);
    ~HostApplication() override;

    // Creates and shows the main window on the splash page, then starts the start-up task in the
    // background and returns at once.
    void start();

private:
    QWebEngineProfile* createProfile();
    QWebEngineProfile* reportProfile();
    void installPageScripts();
    void startStartupTask();
    void recordEvents();
    AuthState deviceIdentity() const;

    const HostConfig& config_;
    QStringList arguments_;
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
    std::function<void(const QString&)> recordEvent_;  // test variants only
    TestDriver* testDriver_ = nullptr;                  // test variants only
};

}  // namespace corvani
