// The service's HTTP/1.1 and WebSocket front on one port, built on Boost.Beast: keep-alive and
// pipelining, limits on head and body size and on the time a request may take, answers produced on
// any thread, WebSocket upgrades on the same port, and caps on open connections in total and per
// client address. The I/O runs on threads of its own; handlers are called there.
#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "http_message.h"

namespace corvani::dev {

// An accepted WebSocket connection, as the application sees it.
class WebSocketConnection {
public:
    virtual ~WebSocketConnection() = default;
    // Queues one text message; callable from any thread. Dropped once the connection is closed.
    virtual void sendText(const QByteArray& message) = 0;
    // Closes the connection soon, as the service does when it stops; callable from any thread.
    virtual void close() = 0;
};

class HttpServer {
public:
    using Responder = std::function<void(HttpResponse)>;
    // Called on an I/O thread for every complete request; the responder is to be called once,
    // from any thread.
    using RequestHandler = std::function<void(const HttpRequest&, Responder)>;
    // Asked (on an I/O thread) before a WebSocket upgrade is accepted; an answer refuses it and is
    // sent as a plain HTTP response.
    using UpgradeCheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    // Gets every WebSocket whose handshake succeeded, with the request that opened it; the function
    // it returns (may be empty) is called once when the connection has closed.
    using WebSocketHandler =
        std::function<std::function<void()>(const HttpRequest&, std::shared_ptr<WebSocketConnection>)>;

    struct Limits {
        qint64 maxBodyBytes = 2 * 1024 * 1024;
        int maxConnections = 1024;           // open connections in total (HTTP and WebSocket)
        int maxConnectionsPerAddress = 256;  // open connections from one client address
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Handlers and limits are set before listen().
    void setRequestHandler(RequestHandler handler);
    void setUpgradeCheck(UpgradeCheck check);
    void setWebSocketHandler(WebSocketHandler handler);
    void setLimits(const Limits& limits);

    // Binds and listens (port 0: any free port); connections wait until start().
    bool listen(const QHostAddress& address, quint16 port);
    // Starts accepting, with the I/O on the given number of threads.
    void start(int threads = 1);
    quint16 port() const;
    QString errorString() const;

    // Stops accepting, closes every connection (WebSockets with a close frame where the peer answers
    // in time) and joins the I/O threads. Answers that arrive afterwards are dropped. Idempotent.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvani::dev
