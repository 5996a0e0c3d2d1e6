#include "app/single_instance.h"

#include "app/instance_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <functional>

namespace corvani {
namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kAlive = "alive\n";
const QByteArray kActivated = "ok\n";

// Serves later starts on its own thread: answers "alive" at once, and "ok" when the UI thread has
// brought the window forward.
class Listener : public QObject {
public:
    explicit Listener(QLocalServer* server) : server_(server) {
        server_->setParent(this);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                const quint64 id = nextId_++;
                peers_.insert(id, peer);
                connect(peer, &QLocalSocket::disconnected, this, [this, id, peer] {
                    peers_.remove(id);
                    peer->deleteLater();
                });
                connect(peer, &QLocalSocket::readyRead, this, [this, id, peer] {
                    if (!peer->canReadLine()) return;
                    if (peer->readLine() != kActivate) {
                        peer->disconnectFromServer();
                        return;
                    }
                    peer->write(kAlive);
                    peer->flush();
                    if (onRequest) onRequest(id);
                });
            }
        });
    }

    // Listener thread: the window is forward; a peer that has gone meanwhile is not told.
    void confirm(quint64 id) {
        QLocalSocket* peer = peers_.value(id);
        if (!peer) return;
        peer->write(kActivated);
        peer->flush();
        peer->disconnectFromServer();
    }

    std::function<void(quint64)> onRequest;  // set before the thread starts

private:
    QLocalServer* server_;
    QHash<quint64, QLocalSocket*> peers_;
    quint64 nextId_ = 0;
};

// One line from `socket` within `deadline`; empty when none came.
QByteArray readLine(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) return {};
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return socket.readLine();
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name, Limits limits, QObject* parent)
    : QObject(parent),
      socketPath_(QDir(folder).absoluteFilePath(name + QStringLiteral(".socket"))),
      limits_(limits),
      lock_(std::make_unique<InstanceLock>(QDir(folder).absoluteFilePath(name + QStringLiteral(".lock")))) {}

SingleInstance::~SingleInstance() {
    if (listenerThread_) {
        // The server goes on its own thread (closing it removes the socket file), then the thread.
        QMetaObject::invokeMethod(listener_, [listener = listener_] { delete listener; }, Qt::BlockingQueuedConnection);
        listenerThread_->quit();
        listenerThread_->wait();
    }
}

SingleInstance::Outcome SingleInstance::claim(QString* detail) {
    const QDeadlineTimer alive(limits_.aliveMs);
    for (;;) {
        switch (lock_->tryLock(detail)) {
        case InstanceLock::State::Taken:
            return listen(detail) ? Outcome::First : Outcome::Unchecked;
        case InstanceLock::State::Failed:
            return Outcome::Unchecked;
        case InstanceLock::State::Held:
            break;
        }
        switch (handOver(alive, detail)) {
        case Reply::HandedOver:
            return Outcome::HandedOver;
        case Reply::Silent:
        case Reply::WindowSilent:
            return Outcome::Unreachable;
        case Reply::NoListener:
            // Between taking the lock and listening, or ending: try both again for a while.
            if (alive.hasExpired()) return Outcome::Unreachable;
            QThread::msleep(50);
            break;
        }
    }
}

bool SingleInstance::listen(QString* detail) {
    auto* server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock: a socket file still there was left by a console that ended without closing it.
    QLocalServer::removeServer(socketPath_);
    if (!server->listen(socketPath_)) {
        *detail = server->errorString();
        delete server;
        return false;
    }
    auto* listener = new Listener(server);
    listener->onRequest = [this](quint64 peer) {
        QMetaObject::invokeMethod(this, [this, peer] { activate(peer); }, Qt::QueuedConnection);
    };
    listenerThread_ = new QThread(this);
    listenerThread_->setObjectName(QStringLiteral("instance listener"));
    listener->moveToThread(listenerThread_);
    listener_ = listener;
    listenerThread_->start();
    return true;
}

void SingleInstance::activate(quint64 peer) {
    emit activationRequested();
    auto* listener = static_cast<Listener*>(listener_);
    QMetaObject::invokeMethod(listener, [listener, peer] { listener->confirm(peer); }, Qt::QueuedConnection);
}

SingleInstance::Reply SingleInstance::handOver(const QDeadlineTimer& alive, QString* detail) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(int(qMax<qint64>(1, alive.remainingTime())))) {
        *detail = socket.errorString();
        return Reply::NoListener;
    }
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, alive.remainingTime())))) {
        *detail = socket.errorString();
        return Reply::NoListener;
    }
    QByteArray line = readLine(socket, alive);
    if (line.isEmpty()) {
        if (socket.state() != QLocalSocket::ConnectedState) {
            *detail = socket.errorString();
            return Reply::NoListener;
        }
        *detail = QStringLiteral("%1 秒内没有回应").arg(limits_.aliveMs / 1000.0);
        return Reply::Silent;
    }
    // A console of an earlier version answers "ok" alone.
    if (line == kAlive) line = readLine(socket, QDeadlineTimer(limits_.windowMs));
    if (line == kActivated) return Reply::HandedOver;
    if (socket.state() != QLocalSocket::ConnectedState && line.isEmpty()) {
        *detail = socket.errorString();
        return Reply::NoListener;
    }
    *detail = QStringLiteral("主窗口 %1 秒内没有回应").arg(limits_.windowMs / 1000.0);
    return Reply::WindowSilent;
}

}  // namespace corvani
