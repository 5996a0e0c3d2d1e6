// One HTTP/1.1 connection. Requests are read and answered strictly one after the other: while an
// answer is pending nothing more is parsed, so pipelined requests are answered in order. A WebSocket
// upgrade hands the socket to a WebSocketSession.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/span.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

#include "connection_limiter.h"
#include "server_context.h"

namespace corvani::dev {

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    // Without a ticket the connection is over a cap: it is answered 503 at once and closed.
    HttpSession(ServerContext& context, net::tcp::socket socket, ConnectionLimiter::Ticket ticket,
                QHostAddress peer);

    net::asio::any_io_executor executor() const { return m_executor; }
    void start();  // on the connection's executor
    void shutdown() override;

private:
    enum class Phase { Idle, Reading, Answering, Writing, Closing, Closed };
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::span_body<const char>>;

    void awaitRequest();
    void readHead();
    void onHead();
    void readBody();
    void readFailed(net::error_code ec);
    void upgrade();
    void dispatch();
    void deliver(HttpResponse response);
    void send(HttpResponse response);
    void refuse(int status, const QString& msg, quint64 discard = 0);
    void closeGracefully();
    void drain();
    void finish();
    void arm(std::chrono::steady_clock::duration timeout);
    void disarm();
    HttpRequest makeRequest(const Parser::value_type& message) const;

    ServerContext& m_context;
    const net::asio::any_io_executor m_executor;
    net::tcp::socket m_socket;
    net::asio::steady_timer m_timer;
    ConnectionLimiter::Ticket m_ticket;
    QHostAddress m_peer;
    boost::beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    Phase m_phase = Phase::Idle;
    bool m_timedOut = false;
    bool m_stopping = false;
    bool m_keepAlive = true;
    bool m_head = false;        // the request being answered is a HEAD request
    quint64 m_discard = 0;      // bytes of a refused body still to be dropped before closing
    Response m_response;
    QByteArray m_responseBody;  // what m_response's body points into
};

}  // namespace corvani::dev
