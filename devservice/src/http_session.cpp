#include "http_session.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>

#include "websocket_session.h"

namespace corvani::dev {

namespace asio = net::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kMaxHeadBytes = 32 * 1024;
constexpr auto kReadTimeout = 30s;           // a request must arrive whole within this time
constexpr auto kIdleTimeout = 120s;          // an idle keep-alive connection is closed after this
constexpr auto kWriteTimeout = 120s;         // an answer the client does not take in
constexpr auto kLingerTimeout = 5s;          // dropping a refused body, waiting for the client to close
constexpr auto kRefusalLingerTimeout = 1s;   // the same for a connection over a cap
constexpr quint64 kMaxDiscardBytes = 64 * 1024 * 1024;  // a larger refused body is cut off at once
constexpr quint64 kMaxLingerBytes = 1024 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

beast::string_view view(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
QByteArray bytes(beast::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

bool containsToken(beast::string_view value, const char* token)
{
    return QByteArray::fromRawData(value.data(), qsizetype(value.size())).toLower().contains(token);
}

}  // namespace

HttpSession::HttpSession(ServerContext& context, net::tcp::socket socket, ConnectionLimiter::Ticket ticket,
                         QHostAddress peer)
    : m_context(context), m_executor(socket.get_executor()), m_socket(std::move(socket)), m_timer(m_executor),
      m_ticket(std::move(ticket)), m_peer(std::move(peer))
{
}

void HttpSession::start()
{
    if (!m_ticket) {
        refuse(503, QStringLiteral("连接数已达上限"));
        return;
    }
    awaitRequest();
}

void HttpSession::shutdown()
{
    asio::post(m_executor, [self = shared_from_this()] {
        self->m_stopping = true;
        self->finish();
    });
}

// The timer cancels the pending socket operation; its handler then sees m_timedOut. A handler that
// finds the timer re-armed or disarmed (expiry in the future) belongs to an earlier wait.
void HttpSession::arm(std::chrono::steady_clock::duration timeout)
{
    m_timedOut = false;
    m_timer.expires_after(timeout);
    m_timer.async_wait([self = shared_from_this()](net::error_code ec) {
        if (ec || self->m_phase == Phase::Closed || self->m_timer.expiry() > std::chrono::steady_clock::now())
            return;
        self->m_timedOut = true;
        net::error_code ignored;
        self->m_socket.cancel(ignored);
    });
}

void HttpSession::disarm() { m_timer.expires_at(asio::steady_timer::time_point::max()); }

void HttpSession::awaitRequest()
{
    m_parser.emplace();
    m_parser->header_limit(kMaxHeadBytes + 4);
    // The service's own limit is applied once the head is known (so that the refusal can be answered
    // and the body dropped); Beast's is only lifted out of the way. (An empty limit would refuse
    // every body in this Beast version.)
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_head = false;
    m_discard = 0;
    if (m_buffer.size() > 0) {  // a pipelined request has arrived already
        readHead();
        return;
    }
    // Between requests the connection is idle: closed quietly after a while.
    m_phase = Phase::Idle;
    arm(kIdleTimeout);
    m_socket.async_read_some(m_buffer.prepare(kReadChunk), [self = shared_from_this()](net::error_code ec, std::size_t n) {
        if (self->m_phase == Phase::Closed)
            return;
        self->m_buffer.commit(n);
        if (ec) {
            self->finish();
            return;
        }
        self->readHead();
    });
}

void HttpSession::readHead()
{
    m_phase = Phase::Reading;
    arm(kReadTimeout);
    http::async_read_header(m_socket, m_buffer, *m_parser, [self = shared_from_this()](net::error_code ec, std::size_t) {
        if (self->m_phase == Phase::Closed)
            return;
        if (ec)
            self->readFailed(ec);
        else
            self->onHead();
    });
}

void HttpSession::onHead()
{
    const auto& message = m_parser->get();
    m_head = message.method() == http::verb::head;
    m_keepAlive = message.keep_alive();
    const beast::string_view target = message.target();
    if ((message.version() != 10 && message.version() != 11) || target.empty() || target.front() != '/') {
        refuse(400, QStringLiteral("请求格式错误"));
        return;
    }
    if (message.count(http::field::transfer_encoding) > 0) {
        refuse(411, QStringLiteral("请求体须带 Content-Length"));
        return;
    }
    if (message.count(http::field::content_length) > 1
        || message[http::field::content_length].find(',') != beast::string_view::npos) {
        refuse(400, QStringLiteral("Content-Length 无效"));
        return;
    }
    const quint64 length = m_parser->content_length().value_or(0);
    if (length > quint64(m_context.limits.maxBodyBytes)) {
        // Refused before it is read; what has come already is dropped now, the rest as it arrives.
        const quint64 buffered = std::min<quint64>(length, m_buffer.size());
        m_buffer.consume(buffered);
        refuse(413, QStringLiteral("请求体过大"), length - buffered);
        return;
    }
    if (message.method() == http::verb::get && containsToken(message[http::field::upgrade], "websocket")) {
        upgrade();
        return;
    }
    if (!m_parser->is_done() && m_buffer.size() < length && beast::iequals(message[http::field::expect], "100-continue")) {
        asio::async_write(m_socket, asio::buffer(kContinue, sizeof kContinue - 1),
                          [self = shared_from_this()](net::error_code ec, std::size_t) {
                              if (self->m_phase == Phase::Closed)
                                  return;
                              if (ec)
                                  self->readFailed(ec);
                              else
                                  self->readBody();
                          });
        return;
    }
    readBody();
}

void HttpSession::readBody()
{
    if (m_parser->is_done()) {
        dispatch();
        return;
    }
    http::async_read(m_socket, m_buffer, *m_parser, [self = shared_from_this()](net::error_code ec, std::size_t) {
        if (self->m_phase == Phase::Closed)
            return;
        if (ec)
            self->readFailed(ec);
        else
            self->dispatch();
    });
}

void HttpSession::readFailed(net::error_code ec)
{
    if (m_stopping) {
        finish();
        return;
    }
    if (m_timedOut) {
        refuse(408, QStringLiteral("请求超时"));
        return;
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        refuse(431, QStringLiteral("请求头过大"));
        return;
    }
    if (ec == http::error::bad_transfer_encoding) {
        refuse(411, QStringLiteral("请求体须带 Content-Length"));
        return;
    }
    if (ec == http::error::bad_content_length) {
        refuse(400, QStringLiteral("Content-Length 无效"));
        return;
    }
    if (ec == http::error::bad_field || ec == http::error::bad_value) {
        refuse(400, QStringLiteral("请求头格式错误"));
        return;
    }
    const bool malformed = ec.category() == http::make_error_code(http::error::bad_method).category()
        && ec != http::error::end_of_stream && ec != http::error::partial_message;
    if (malformed) {
        refuse(400, QStringLiteral("请求格式错误"));
        return;
    }
    finish();  // the client went away
}

void HttpSession::upgrade()
{
    HttpRequest request = makeRequest(m_parser->get());
    if (m_context.upgradeCheck) {
        if (auto refusal = m_context.upgradeCheck(request)) {
            refusal->close = true;
            m_phase = Phase::Answering;
            send(std::move(*refusal));
            return;
        }
    }
    // The socket now belongs to the WebSocket session, and so does the connection's place in the caps.
    disarm();
    m_phase = Phase::Closed;
    auto session = std::make_shared<WebSocketSession>(m_context, std::move(m_socket), std::move(m_ticket),
                                                      std::move(request));
    if (m_context.add(session))  // else the server is stopping: the session closes as it goes
        session->accept(m_parser->release());
    m_context.remove(this);
}

HttpRequest HttpSession::makeRequest(const Parser::value_type& message) const
{
    HttpRequest r;
    r.method = bytes(message.method_string());
    r.target = bytes(message.target());
    const qsizetype q = r.target.indexOf('?');
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    r.path = QByteArray::fromPercentEncoding(q < 0 ? r.target : r.target.left(q));
    for (const auto& field : message) {
        const QByteArray name = bytes(field.name_string()).toLower();
        const QByteArray value = bytes(field.value());
        const auto it = r.headers.find(name);
        if (it != r.headers.end())
            *it += ", " + value;
        else
            r.headers.insert(name, value);
    }
    r.body = bytes(message.body());
    r.peer = m_peer;
    return r;
}

void HttpSession::dispatch()
{
    disarm();
    m_phase = Phase::Answering;
    const HttpRequest request = makeRequest(m_parser->get());
    m_parser.reset();
    if (!m_context.handler) {
        send(HttpResponse::text(503, "no handler"));
        return;
    }
    std::weak_ptr<HttpSession> weak = shared_from_this();
    m_context.handler(request, [outbox = m_context.outbox, executor = m_executor, weak](HttpResponse response) {
        outbox->post(executor, [weak, response = std::move(response)]() mutable {
            if (auto self = weak.lock())
                self->deliver(std::move(response));
        });
    });
}

void HttpSession::deliver(HttpResponse response)
{
    if (m_phase != Phase::Answering)
        return;
    if (response.drop)
        finish();
    else
        send(std::move(response));
}

void HttpSession::send(HttpResponse response)
{
    const bool close = response.close || !m_keepAlive || m_stopping;
    const int status = response.status;
    const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
    m_response = Response();
    m_response.version(11);
    m_response.result(unsigned(status));
    m_response.reason(view(reasonPhrase(status)));
    for (const auto& h : std::as_const(response.headers))
        m_response.insert(view(h.first), view(h.second));
    if (!bodyless)
        m_response.content_length(std::uint64_t(response.contentLength >= 0 && response.body.isEmpty()
                                                    ? response.contentLength : response.body.size()));
    m_response.set(http::field::connection, close ? "close" : "keep-alive");
    m_responseBody = m_head || bodyless ? QByteArray() : std::move(response.body);
    m_response.body() = beast::span<const char>(m_responseBody.constData(), std::size_t(m_responseBody.size()));
    m_phase = Phase::Writing;
    arm(kWriteTimeout);
    http::async_write(m_socket, m_response, [self = shared_from_this(), close](net::error_code ec, std::size_t) {
        if (self->m_phase == Phase::Closed)
            return;
        self->disarm();
        self->m_responseBody = QByteArray();
        if (ec)
            self->finish();
        else if (close || self->m_stopping)
            self->closeGracefully();
        else
            self->awaitRequest();
    });
}

void HttpSession::refuse(int status, const QString& msg, quint64 discard)
{
    m_discard = discard;
    m_phase = Phase::Answering;
    send(HttpResponse::protocolError(status, msg));
}

// After an answer that ends the connection: stop sending, then take in (and drop) what the client
// still sends, a refused body in particular, so that it reads the answer instead of a reset.
void HttpSession::closeGracefully()
{
    m_phase = Phase::Closing;
    if (m_discard > kMaxDiscardBytes) {
        finish();
        return;
    }
    net::error_code ignored;
    m_socket.shutdown(net::tcp::socket::shutdown_send, ignored);
    m_buffer.clear();
    m_discard = m_discard > 0 ? m_discard : kMaxLingerBytes;
    arm(m_ticket ? kLingerTimeout : kRefusalLingerTimeout);
    drain();
}

void HttpSession::drain()
{
    m_socket.async_read_some(m_buffer.prepare(kReadChunk), [self = shared_from_this()](net::error_code ec, std::size_t n) {
        if (self->m_phase == Phase::Closed)
            return;
        if (ec || n >= self->m_discard) {
            self->finish();
            return;
        }
        self->m_discard -= n;
        self->drain();
    });
}

void HttpSession::finish()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_timer.cancel();
    // Released before the socket closes, so that a client that sees the close may connect again.
    m_ticket.release();
    net::error_code ignored;
    m_socket.shutdown(net::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_context.remove(this);
}

}  // namespace corvani::dev
