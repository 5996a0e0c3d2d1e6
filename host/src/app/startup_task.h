#pragma once
// The start-up task: runs once per process on a worker thread while the splash page shows. It
// checks for updates, fills the identity slot and hands the main window over to the web client.
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvani {

class IdentitySlot;
class StatusReporter;
struct AuthState;

// What the task needs of the main window; each call is carried out on the UI thread.
struct MainWindowAccess {
    std::function<bool()> exists;
    // The current address, or an error description.
    std::function<std::pair<std::optional<QUrl>, QString>()> currentAddress;
    // Empty on success, else the reason the navigation was refused.
    std::function<QString(const QUrl&)> navigate;
    std::function<void(const QString&)> setTitle;
};

struct StartupSteps {
    // The update stage; returns true when start-up may go on (no update was available).
    std::function<bool(StatusReporter&)> updateStage;
    std::function<AuthState()> identity;
};

class StartupTask {
public:
    StartupTask(StartupSteps steps, IdentitySlot& slot, StatusReporter& reporter, MainWindowAccess window,
                QString productTitle);
    void run();

private:
    void openWebClient();

    StartupSteps steps_;
    IdentitySlot& slot_;
    StatusReporter& reporter_;
    MainWindowAccess window_;
    QString productTitle_;
};

}  // namespace corvani
