// Entry point of the desktop host: register the host's own scheme, build the application from the
// compiled-in configuration and run its event loop. A termination signal ends the loop like closing
// the main window does, so the host below is destroyed as on any normal exit.
#include "app/host_application.h"
#include "app/host_config.h"
#include "app/scheme_handler.h"
#include "app/termination_signals.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    corvani::AppSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const corvani::HostConfig& config = corvani::buildConfig();
    QApplication app(argc, argv);
    corvani::TerminationSignals terminationSignals;
    // The application identifier names the installed desktop entry, and launchers match windows to it:
    // X11 takes WM_CLASS's class from the application name, Wayland the app id from the entry's name.
    QCoreApplication::setApplicationName(config.applicationId);
    QGuiApplication::setDesktopFileName(config.applicationId);
    QCoreApplication::setApplicationVersion(config.version);

    corvani::HostApplication host(config, QCoreApplication::arguments());
    host.start();
    const int status = app.exec();
    if (status != 0) std::fprintf(stderr, "[ERROR] 事件循环异常结束: %d\n", status);
    return status;
}
