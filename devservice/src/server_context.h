// What the HTTP server shares with its connections: the handlers and limits, the register of open
// connections (for shutdown) and the way answers from other threads reach a connection.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "http_server.h"

namespace corvani::dev {

namespace net {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
}  // namespace net

// Posts work to a connection's executor while the server runs and drops it once the server has
// stopped, so that an answer finished late on a worker thread never touches a stopped I/O context.
class Outbox {
public:
    template <class Function>
    void post(const net::asio::any_io_executor& executor, Function&& f)
    {
        std::lock_guard lock(m_mutex);
        if (m_open)
            net::asio::post(executor, std::forward<Function>(f));
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    bool m_open = true;
};

// One open connection, HTTP or WebSocket.
class Connection {
public:
    virtual ~Connection() = default;
    // Closes the connection soon; callable from any thread.
    virtual void shutdown() = 0;
    // The I/O threads have ended before the connection closed: let go of what others hold of it.
    virtual void abandon() {}
};

struct ServerContext {
    HttpServer::RequestHandler handler;
    HttpServer::UpgradeCheck upgradeCheck;
    HttpServer::WebSocketHandler webSocketHandler;
    HttpServer::Limits limits;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();

    // Registers a new connection; false once the server is stopping (the caller then drops it).
    bool add(std::shared_ptr<Connection> connection)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        Connection* key = connection.get();
        m_open.emplace(key, std::move(connection));
        return true;
    }
    // Forgets a closed connection. The caller must still hold a reference of its own.
    void remove(Connection* connection)
    {
        std::lock_guard lock(m_mutex);
        m_open.erase(connection);
        if (m_open.empty())
            m_emptied.notify_all();
    }
    // Refuses further connections and lists the open ones.
    std::vector<std::shared_ptr<Connection>> stopping()
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        std::vector<std::shared_ptr<Connection>> list;
        list.reserve(m_open.size());
        for (const auto& [key, connection] : m_open)
            list.push_back(connection);
        return list;
    }
    bool waitUntilEmpty(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_emptied.wait_for(lock, timeout, [this] { return m_open.empty(); });
    }
    std::vector<std::shared_ptr<Connection>> takeAll()
    {
        std::vector<std::shared_ptr<Connection>> list = stopping();
        std::lock_guard lock(m_mutex);
        m_open.clear();
        return list;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_emptied;
    bool m_stopping = false;
    std::unordered_map<Connection*, std::shared_ptr<Connection>> m_open;
};

}  // namespace corvani::dev
