#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace corvani {
namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kActivated = "ok\n";
// How long a later start tries to reach the console that holds the lock: it may be between taking
// the lock and listening, or busy on its UI thread for a moment.
constexpr int kHandOverMs = 5000;

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    // The runtime folder is the user's own (mode 0700) and, on a desktop, a memory file system.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    lockPath_ = QDir(folder).absoluteFilePath(name + QStringLiteral(".lock"));
    socketPath_ = QDir(folder).absoluteFilePath(name + QStringLiteral(".socket"));
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
}

SingleInstance::Outcome SingleInstance::claim(QString* detail) {
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Only a dead owner makes a lock stale, never its age: a console may run for weeks.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(kHandOverMs);
    for (;;) {
        if (lock_->tryLock(0)) return listen(detail) ? Outcome::First : Outcome::Unchecked;
        if (lock_->error() != QLockFile::LockFailedError) {
            *detail = QStringLiteral("无法创建锁文件 %1 (%2)").arg(lockPath_).arg(int(lock_->error()));
            lock_.reset();
            return Outcome::Unchecked;
        }
        // The file is there. Only a running holder keeps its file lock: a console that was killed
        // (also one not yet reaped, which still looks alive), or this very process before the exec
        // of an update's restart, left a file that can be taken away.
        if (lock_->removeStaleLockFile()) continue;
        if (handOver(deadline, detail)) {
            lock_.reset();
            return Outcome::HandedOver;
        }
        if (deadline.hasExpired()) {
            lock_.reset();
            return Outcome::Unreachable;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen(QString* detail) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock: a socket file still there was left by a console that ended without closing it.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        *detail = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) return;
                if (peer->readLine() == kActivate) {
                    emit activationRequested();
                    peer->write(kActivated);
                    peer->flush();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::handOver(const QDeadlineTimer& deadline, QString* detail) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(int(deadline.remainingTime()))) {
        socket.write(kActivate);
        if (socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            while (!socket.canReadLine() && socket.waitForReadyRead(int(deadline.remainingTime()))) {}
            if (socket.canReadLine() && socket.readLine() == kActivated) return true;
        }
    }
    *detail = socket.errorString();
    return false;
}

}  // namespace corvani
