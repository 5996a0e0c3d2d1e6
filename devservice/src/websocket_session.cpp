/*
 * Runs one WebSocket connection that pushes text to a console and discards what it receives.
 * accept() completes the handshake and starts the read loop; sendText() moves each message to the
 * connection's executor, where enqueue() and writeNext() send them one at a time. The queue and
 * the state flags have no lock, so they must be touched on that executor only. Handlers hold a
 * shared pointer to the session, and finish() is the common end after errors and closes.
 */
#include "websocket_session.h"

#include <boost/asio/post.hpp>
#include <utility>

namespace corvani::dev {

namespace asio = net::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr std::size_t kMaxIncomingBytes = 4096;       // a console only listens
constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;  // beyond this the console is not reading

}  // namespace

WebSocketSession::WebSocketSession(ServerContext& context, net::tcp::socket socket, ConnectionLimiter::Ticket ticket,
                                   HttpRequest request)
    : m_context(context), m_executor(socket.get_executor()), m_ws(std::move(socket)), m_ticket(std::move(ticket)),
      m_request(std::move(request))
{
}

void WebSocketSession::accept(beast::http::request<beast::http::string_body> upgradeRequest)
{
    // Kept as a member because the request must stay alive until the asynchronous handshake
    // completes.
    m_upgradeRequest = std::move(upgradeRequest);
    // Handshake and close within 30 s; a silent peer is pinged and dropped when it stays silent.
    m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    m_ws.read_message_max(kMaxIncomingBytes);
    // A connection that is closing no longer counts against the caps: by the time the console
    // sees the answering close frame, its place is free again.
    m_ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close)
            m_ticket.release();
    });
    m_ws.async_accept(m_upgradeRequest, [self = shared_from_this()](net::error_code ec) {
        if (self->m_finished)
            return;
        if (ec || self->m_closing) {
            self->finish();
            return;
        }
        // Set before the handler runs, since enqueue() discards messages while the session is not
        // open.
        self->m_open = true;
        if (self->m_context.webSocketHandler)
            self->m_onClosed = self->m_context.webSocketHandler(self->m_request, self);
        self->read();
    });
}

// A read must always be pending: Beast handles pings, pongs and close frames only during reads,
// and a failed read is how a lost peer is noticed.
void WebSocketSession::read()
{
    m_ws.async_read(m_incoming, [self = shared_from_this()](net::error_code ec, std::size_t) {
        if (ec) {
            self->finish();
            return;
        }
        self->m_incoming.clear();  // whatever the console sends is ignored
        self->read();
    });
}

void WebSocketSession::sendText(const QByteArray& message)
{
    // A weak pointer, so that messages still waiting in the outbox do not keep a finished session
    // alive.
    std::weak_ptr<WebSocketSession> weak = weak_from_this();
    m_context.outbox->post(m_executor, [weak, message] {
        if (auto self = weak.lock())
            self->enqueue(message);
    });
}

void WebSocketSession::enqueue(QByteArray message)
{
    if (!m_open || m_closing)
        return;
    // The limit includes the message being written. When it would be exceeded the session closes
    // instead of skipping messages; if a write is in flight, its handler sends the close.
    if (m_queuedBytes + message.size() > kMaxQueuedBytes) {
        m_closing = true;
        m_closeCode = websocket::close_code::policy_error;
        dropQueued();
        if (!m_writing)
            closeHandshake();
        return;
    }
    m_queuedBytes += message.size();
    m_queue.push_back(std::move(message));
    if (!m_writing)
        writeNext();
}

void WebSocketSession::writeNext()
{
    m_writing = true;
    m_ws.text(true);
    // The buffer points into the queued message, so the front entry must stay in place until the
    // write completes. Beast allows only one such write at a time, which m_writing ensures.
    const QByteArray& front = m_queue.front();
    m_ws.async_write(asio::buffer(front.constData(), std::size_t(front.size())),
                     [self = shared_from_this()](net::error_code ec, std::size_t) {
                         self->m_writing = false;
                         if (!self->m_queue.empty()) {
                             self->m_queuedBytes -= self->m_queue.front().size();
                             self->m_queue.pop_front();
                         }
                         if (ec || self->m_finished) {
                             self->finish();
                             return;
                         }
                         if (self->m_closing)
                             self->closeHandshake();
                         else if (!self->m_queue.empty())
                             self->writeNext();
                     });
}

// Drops the messages not yet being written (the one in flight stays until its write completes).
void WebSocketSession::dropQueued()
{
    while (m_queue.size() > (m_writing ? 1u : 0u)) {
        m_queuedBytes -= m_queue.back().size();
        m_queue.pop_back();
    }
}

void WebSocketSession::closeHandshake()
{
    // Several paths can lead here, but the close frame may be sent only once.
    if (m_closeSent || m_finished)
        return;
    m_closeSent = true;
    m_ws.async_close(m_closeCode, [self = shared_from_this()](net::error_code) { self->finish(); });
}

void WebSocketSession::shutdown()
{
    asio::post(m_executor, [self = shared_from_this()] {
        if (self->m_finished)
            return;
        self->m_closing = true;
        self->dropQueued();
        // Before the handshake is done there is no WebSocket to close, so the socket is closed
        // directly. With a write in flight, its handler starts the close.
        if (!self->m_open)
            self->finish();
        else if (!self->m_writing)
            self->closeHandshake();
    });
}

// Gives back the place and reports the closing without touching the socket or the context's list.
void WebSocketSession::abandon()
{
    m_ticket.release();
    if (auto onClosed = std::exchange(m_onClosed, nullptr))
        onClosed();
}

void WebSocketSession::finish()
{
    // Pending reads, writes and closes can each end here; only the first call has an effect.
    if (m_finished)
        return;
    m_finished = true;
    m_open = false;
    m_ticket.release();
    net::error_code ignored;
    beast::get_lowest_layer(m_ws).close(ignored);
    // The exchange empties the callback first, so it runs at most once, even if abandon() came
    // before.
    if (auto onClosed = std::exchange(m_onClosed, nullptr))
        onClosed();
    m_context.remove(this);
}

}  // namespace corvani::dev
