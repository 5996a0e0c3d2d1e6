#pragma once
// The lock of one console per user: an advisory lock (flock) on a file that is never removed. The
// system drops the lock when its holder ends, however it ends (also when killed, before it is
// reaped, and at the exec of an update's restart, since the file is closed on exec), so there is no
// stale lock to take away and no moment at which two starts can both hold it.
#include <QString>

#include <utility>

namespace corvani {

class InstanceLock {
public:
    enum class State {
        Taken,   // this process holds it now
        Held,    // another process holds it
        Failed,  // the file cannot be made or locked here
    };

    explicit InstanceLock(QString path) : path_(std::move(path)) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Never waits. `error` receives the reason for Failed.
    State tryLock(QString* error);

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace corvani
