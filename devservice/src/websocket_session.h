// One WebSocket connection of the push channel: text messages go out in order; what the console
// sends is read (at most 4096 bytes a message) and ignored, so that pings and closes are answered.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>

#include "connection_limiter.h"
#include "server_context.h"

namespace corvani::dev {

class WebSocketSession : public Connection,
                         public WebSocketConnection,
                         public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(ServerContext& context, net::tcp::socket socket, ConnectionLimiter::Ticket ticket,
                     HttpRequest request);

    // Completes the handshake of the upgrade request (on the connection's executor).
    void accept(boost::beast::http::request<boost::beast::http::string_body> upgradeRequest);
    void sendText(const QByteArray& message) override;
    void close() override { shutdown(); }
    void shutdown() override;
    void abandon() override;

private:
    void read();
    void enqueue(QByteArray message);
    void writeNext();
    void dropQueued();
    void closeHandshake();
    void finish();

    ServerContext& m_context;
    const net::asio::any_io_executor m_executor;
    boost::beast::websocket::stream<net::tcp::socket> m_ws;
    ConnectionLimiter::Ticket m_ticket;
    HttpRequest m_request;
    boost::beast::http::request<boost::beast::http::string_body> m_upgradeRequest;
    boost::beast::flat_buffer m_incoming;
    std::deque<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_open = false;
    bool m_writing = false;
    bool m_closing = false;      // no further messages; the close handshake follows the current write
    bool m_closeSent = false;
    bool m_finished = false;
    boost::beast::websocket::close_code m_closeCode = boost::beast::websocket::close_code::going_away;
    std::function<void()> m_onClosed;
};

}  // namespace corvani::dev
