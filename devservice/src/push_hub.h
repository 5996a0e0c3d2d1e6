// The push channel's open WebSocket connections, by console (device id). Thread-safe: connections
// come and go on the server's I/O threads while the simulator pushes from the main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <memory>

#include "http_server.h"

namespace corvani::dev {

class PushHub {
public:
    void add(const QString& consoleId, std::shared_ptr<WebSocketConnection> connection);
    void remove(const QString& consoleId, const WebSocketConnection* connection);
    // Sends one text message to every connection of the console.
    void push(const QString& consoleId, const QByteArray& message);
    // Closes every connection of the console (a test's fault); how many there were.
    int closeAll(const QString& consoleId);

private:
    QMutex m_mutex;
    QHash<QString, QList<std::shared_ptr<WebSocketConnection>>> m_connections;
};

}  // namespace corvani::dev
