#pragma once
// The start-up task: runs on a worker thread while the splash page shows. It checks for updates,
// fills the identity slot and hands the main window over to the web client. It runs once per
// process, and again from the start each time the operator asks to retry a failed update stage.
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
    // Returns false when the update stage ended on an error (the splash page shows it and offers
    // "重试"), true when it went on to the web client. Can run again after false.
    bool run();

private:
    void openWebClient();

    StartupSteps steps_;
    IdentitySlot& slot_;
    StatusReporter& reporter_;
    MainWindowAccess window_;
    QString productTitle_;
};

}  // namespace corvani
