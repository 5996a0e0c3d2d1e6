// Entry point of the desktop host: register the host's own scheme, build the application from the
// compiled-in configuration and run its event loop. A termination signal ends the loop like closing
// the main window does, so the host below is destroyed as on any normal exit.
#include "app/cache_room.h"
#include "app/engine_switches.h"
#include "app/host_application.h"
#include "app/host_config.h"
#include "app/host_log.h"
#include "app/scheme_handler.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/user_folders.h"
#include "core/log.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// The running console holds the lock but does not answer: the operator, who may have started this
// one from the desktop, is told in a window of its own.
void tellNotAnswering(const QString& title) {
    QMessageBox box(QMessageBox::Warning, title,
                    QStringLiteral("控制台已在运行，但没有响应。请稍候再试，或在任务管理器中结束它。"), QMessageBox::Ok);
    box.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    corvani::hostLog::begin();
    corvani::AppSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    corvani::engineSwitches::addConsoleSwitches();
    // Before the application exists: it makes the first graphics context, and with it Mesa's cache.
    const corvani::CacheRoom cacheRoom = corvani::CacheRoom::measure();
    cacheRoom.applyBeforeStart();
    const corvani::HostConfig& config = corvani::buildConfig();
    QApplication app(argc, argv);
    // The application identifier names the installed desktop entry, and launchers match windows to it:
    // X11 takes WM_CLASS's class from the application name, Wayland the app id from the entry's name.
    // It also names the console's folders.
    QCoreApplication::setApplicationName(config.applicationId);
    QGuiApplication::setDesktopFileName(config.applicationId);
    QCoreApplication::setApplicationVersion(config.version);

    // One console per user; checked before the engine opens the profile that the first one holds.
    corvani::userFolders::makePrivate(corvani::userFolders::data());
    corvani::SingleInstance instance(corvani::userFolders::instance(), config.applicationId);
    QString detail;
    const auto outcome = instance.claim(&detail);
    // Only the console that runs rotates the log; a start that hands over adds its lines.
    corvani::hostLog::openFile(corvani::userFolders::logs(),
                               outcome == corvani::SingleInstance::Outcome::First ||
                                   outcome == corvani::SingleInstance::Outcome::Unchecked,
                               QStringLiteral("[DEBUG] 控制台启动: 版本 %1, 进程 %2")
                                   .arg(config.version).arg(QCoreApplication::applicationPid()));
    switch (outcome) {
    case corvani::SingleInstance::Outcome::HandedOver:
        corvani::log::debug("控制台已在运行，已切换到它的窗口");
        return 0;
    case corvani::SingleInstance::Outcome::Unreachable:
        corvani::log::error("控制台已在运行，但没有响应", detail.toStdString());
        tellNotAnswering(config.productTitle);
        return 1;
    case corvani::SingleInstance::Outcome::Unchecked:
        corvani::log::warn("无法确认是否已有控制台在运行", detail.toStdString());
        break;
    case corvani::SingleInstance::Outcome::First:
        break;
    }
    cacheRoom.report();

    corvani::TerminationSignals terminationSignals;
    corvani::HostApplication host(config, QCoreApplication::arguments());
    QObject::connect(&instance, &corvani::SingleInstance::activationRequested, &host,
                     &corvani::HostApplication::bringToFront);
    host.start();
    const int status = app.exec();
    if (status != 0) corvani::log::error("事件循环异常结束", std::to_string(status));
    return status;
}
