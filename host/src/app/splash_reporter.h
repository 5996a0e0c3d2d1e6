#pragma once
// Delivers status events to the splash page of the window labelled "main". Callable from any
// thread; the script runs on the UI thread in the order the reports were made, and nobody waits
// for its result.
#include "app/status_reporter.h"
#include "core/status_event.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace corvani {

class WindowRegistry;

class SplashReporter : public StatusReporter {
public:
    SplashReporter(WindowRegistry& windows, QObject* uiContext);

    void info(const QString& message) override { post(message, StatusCode::Info); }
    void ok(const QString& message) override { post(message, StatusCode::Ok); }
    void error(const QString& message) override { post(message, StatusCode::Error); }

    // Called on the UI thread when the main window has finished loading a page. Reports made
    // before the splash page could take them are delivered then, so that a fast failure is
    // never lost behind a turning spinner. When the splash page has been loaded again (its renderer
    // ended under it), it gets the latest report once more instead of its first "starting" text.
    void pageLoaded(const QUrl& address);

private:
    void post(const QString& message, StatusCode code);
    void evaluate(const QString& script);

    WindowRegistry& windows_;
    QObject* uiContext_;
    bool pageReady_ = false;  // UI thread only
    QStringList pending_;     // UI thread only
    QString latest_;          // UI thread only: the last report delivered
};

}  // namespace corvani
