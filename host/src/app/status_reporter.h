#pragma once
// The three status reports of start-up. Implementations must be callable from any thread and must
// never block on the page: reports are fire-and-forget.
#include <QString>

namespace corvani {

class StatusReporter {
public:
    virtual ~StatusReporter() = default;
    virtual void info(const QString& message) = 0;
    virtual void ok(const QString& message) = 0;
    virtual void error(const QString& message) = 0;
};

}  // namespace corvani
