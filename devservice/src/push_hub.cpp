#include "push_hub.h"

namespace corvani::dev {

void PushHub::add(const QString& consoleId, std::shared_ptr<WebSocketConnection> connection)
{
    QMutexLocker lock(&m_mutex);
    m_connections[consoleId].append(std::move(connection));
}

void PushHub::remove(const QString& consoleId, const WebSocketConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_connections.find(consoleId);
    if (it == m_connections.end())
        return;
    it->removeIf([connection](const auto& c) { return c.get() == connection; });
    if (it->isEmpty())
        m_connections.erase(it);
}

void PushHub::push(const QString& consoleId, const QByteArray& message)
{
    // Sending only queues the message on the connection's own thread, so it is done under the lock.
    QMutexLocker lock(&m_mutex);
    const auto it = m_connections.constFind(consoleId);
    if (it == m_connections.cend())
        return;
    for (const auto& connection : *it)
        connection->sendText(message);
}

int PushHub::closeAll(const QString& consoleId)
{
    QList<std::shared_ptr<WebSocketConnection>> list;
    {
        QMutexLocker lock(&m_mutex);
        list = m_connections.value(consoleId);
    }
    // Closing only posts to the connection's thread; its removal from the hub follows there.
    for (const auto& connection : list)
        connection->close();
    return int(list.size());
}

}  // namespace corvani::dev
