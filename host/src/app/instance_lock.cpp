#include "app/instance_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvani {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the file; the file stays for the next start
}

InstanceLock::State InstanceLock::tryLock(QString* error) {
    if (fd_ < 0) {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            *error = QStringLiteral("%1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
            return State::Failed;
        }
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return State::Taken;
    if (errno == EWOULDBLOCK || errno == EINTR) return State::Held;
    *error = QStringLiteral("%1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
    return State::Failed;
}

}  // namespace corvani
