#pragma once
// Delivers status events to the splash page of the window labelled "main". Callable from any
// thread; the script runs on the UI thread in the order the reports were made, and nobody waits
// for its result.
#include "app/status_reporter.h"
#include "core/status_event.h"

#include <QObject>

namespace corvani {

class WindowRegistry;

class SplashReporter : public StatusReporter {
public:
    SplashReporter(WindowRegistry& windows, QObject* uiContext);

    void info(const QString& message) override { post(message, StatusCode::Info); }
    void ok(const QString& message) override { post(message, StatusCode::Ok); }
    void error(const QString& message) override { post(message, StatusCode::Error); }

private:
    void post(const QString& message, StatusCode code);

    WindowRegistry& windows_;
    QObject* uiContext_;
};

}  // namespace corvani
