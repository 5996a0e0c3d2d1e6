/*
 * Turns status reports into scripts and runs them in the main window's page. post queues each one
 * to the UI thread, where it waits in pending_ until the first pageLoaded and runs directly after
 * that.
 */
#include "app/splash_reporter.h"

#include "app/main_window.h"
#include "app/window_registry.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace corvani {

SplashReporter::SplashReporter(WindowRegistry& windows, QObject* uiContext)
    : windows_(windows), uiContext_(uiContext) {}

void SplashReporter::post(const QString& message, StatusCode code) {
    const QString script = QString::fromStdString(statusEventScript(message.toStdString(), code));
    QMetaObject::invokeMethod(
        uiContext_,
        [this, script] {
            if (pageReady_) evaluate(script);
            else pending_.append(script);
        },
        Qt::QueuedConnection);
}

void SplashReporter::pageLoaded(const QUrl& address) {
    const bool reloaded = pageReady_;
    pageReady_ = true;
    const QStringList waiting = std::exchange(pending_, {});
    for (const QString& script : waiting) evaluate(script);
    // Only a repeated load gets the latest report again, and only if nothing was waiting; the path
    // check keeps it away from the web client's pages.
    if (reloaded && waiting.isEmpty() && !latest_.isEmpty() && address.path() == QLatin1String("/splash.html"))
        evaluate(latest_);
}

void SplashReporter::evaluate(const QString& script) {
    latest_ = script;
    if (auto* window = qobject_cast<MainWindow*>(windows_.find(QStringLiteral("main"))))
        window->view()->page()->runJavaScript(script);
}

}  // namespace corvani
