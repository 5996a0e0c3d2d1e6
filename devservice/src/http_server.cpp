/*
 * Accepts TCP connections and hands each to an HttpSession, all driven by a pool of threads on one
 * io_context. Accepting runs on one strand, and each socket gets a strand of its own. Handlers and
 * limits go into the shared ServerContext first; then come listen, start and finally stop. stop
 * asks the sessions to close, waits a short while, ends the I/O threads and then abandons the
 * sessions that are left.
 */
#include "http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "connection_limiter.h"
#include "http_session.h"
#include "server_context.h"

namespace corvani::dev {

namespace asio = net::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto kAcceptRetryDelay = 100ms;  // after a failed accept (out of file descriptors, say)
constexpr auto kCloseGrace = 2s;           // for open connections to close at shutdown

// IPv4 passes as a 32-bit number in host byte order, IPv6 as its 16 bytes; a scope id is not
// carried over.
QHostAddress toQt(const asio::ip::address& address)
{
    if (address.is_v4())
        return QHostAddress(address.to_v4().to_uint());
    const auto bytes = address.to_v6().to_bytes();
    return QHostAddress(bytes.data());
}

}  // namespace

// Once the threads run, m_acceptor and m_retry are used on the acceptor's strand, which is why
// start and stop post to it instead of calling directly.
class HttpServer::Impl {
public:
    Impl() : m_acceptor(asio::make_strand(m_io)), m_retry(m_acceptor.get_executor()) {}

    bool listen(const QHostAddress& address, quint16 port)
    {
        net::error_code ec;
        const auto ip = asio::ip::make_address(address.toString().toStdString(), ec);
        if (ec) {
            m_error = QString::fromStdString(ec.message());
            return false;
        }
        const net::tcp::endpoint endpoint(ip, port);
        // Each call returns its error code, so the chain stops at the first failure. The address
        // option has to be set before bind to have an effect.
        if (m_acceptor.open(endpoint.protocol(), ec)
            || m_acceptor.set_option(asio::socket_base::reuse_address(true), ec)
            || m_acceptor.bind(endpoint, ec)
            || m_acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
            m_error = QString::fromStdString(ec.message());
            net::error_code ignored;
            m_acceptor.close(ignored);
            return false;
        }
        // Asked of the socket, because port 0 lets the system choose one.
        m_port = m_acceptor.local_endpoint(ec).port();
        return true;
    }

    void start(int threads)
    {
        // The caps are read here, so a later setLimits does not change the limiter.
        m_limiter = ConnectionLimiter::create(m_context.limits.maxConnections, m_context.limits.maxConnectionsPerAddress);
        // Posted before the threads exist: run() returns as soon as the context has no work. From
        // then on the pending accept keeps it busy.
        asio::post(m_acceptor.get_executor(), [this] { accept(); });
        for (int i = 0; i < qMax(1, threads); ++i)
            m_threads.emplace_back([this] { run(); });
    }

    // A second call does nothing, so the destructor may follow an explicit stop. Do not call it
    // from a handler on a pool thread, which would then join itself.
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_context.outbox->close();
        if (!m_threads.empty()) {
            // Closing aborts the pending accept, and its handler returns on seeing the acceptor
            // closed; cancelling ends a retry wait with an error.
            asio::post(m_acceptor.get_executor(), [this] {
                net::error_code ignored;
                m_acceptor.close(ignored);
                m_retry.cancel();
            });
            for (const auto& connection : m_context.stopping())
                connection->shutdown();
            m_context.waitUntilEmpty(kCloseGrace);
            // Makes run() return in each thread even with handlers still queued; without it the
            // joins could wait on connections that outlast the grace time.
            m_io.stop();
            for (std::thread& t : m_threads)
                t.join();
            m_threads.clear();
        }
        // Whatever did not close in time lets go of the application now that no I/O runs.
        for (const auto& connection : m_context.takeAll())
            connection->abandon();
        net::error_code ignored;
        m_acceptor.close(ignored);
    }

    ServerContext m_context;
    quint16 m_port = 0;
    QString m_error;

private:
    // A failure inside one connection's handler must not take the whole front down with it.
    void run()
    {
        // An io_context may be run again after a handler threw, without a restart. A normal return
        // means it was stopped or ran out of work, and ends the thread.
        for (;;) {
            try {
                m_io.run();
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[ERROR] 网络处理出错: %s\n", e.what());
            }
        }
    }

    void accept()
    {
        // One accept is outstanding at a time, and its handler starts the next. The fresh strand
        // given to the new socket keeps that connection's handlers from running at the same time.
        m_acceptor.async_accept(asio::make_strand(m_io), [this](net::error_code ec, net::tcp::socket socket) {
            if (!m_acceptor.is_open())
                return;
            if (ec) {
                // Out of file descriptors, say: try again shortly rather than spin.
                m_retry.expires_after(kAcceptRetryDelay);
                m_retry.async_wait([this](net::error_code waitError) {
                    if (!waitError && m_acceptor.is_open())
                        accept();
                });
                return;
            }
            admit(std::move(socket));
            accept();
        });
    }

    void admit(net::tcp::socket socket)
    {
        net::error_code ec;
        const net::tcp::endpoint remote = socket.remote_endpoint(ec);
        if (ec)
            return;  // already gone
        // Small answers go out at once instead of waiting to be merged; a failure here is ignored.
        socket.set_option(net::tcp::no_delay(true), ec);
        // Over a cap the session answers 503 at once and closes.
        ConnectionLimiter::Ticket ticket = m_limiter->tryAcquire(remote.address().to_string());
        auto session = std::make_shared<HttpSession>(m_context, std::move(socket), std::move(ticket),
                                                     toQt(remote.address()));
        // When add refuses the session it is not started, and the last reference goes at the end
        // of this method. start is posted because this code runs on the acceptor's strand, not the
        // session's.
        if (m_context.add(session))
            asio::post(session->executor(), [session] { session->start(); });
    }

    // Handlers still queued at the end hold sessions; they go with the I/O context, before m_context.
    asio::io_context m_io;
    // Members are destroyed in reverse order, so the acceptor and the timer, both built on m_io,
    // must be declared after it.
    net::tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
    std::shared_ptr<ConnectionLimiter> m_limiter;
    std::vector<std::thread> m_threads;
    bool m_stopped = false;
};

HttpServer::HttpServer() : m_impl(std::make_unique<Impl>()) {}

// The threads use Impl and must be joined before it goes; destroying a running std::thread would
// end the process.
HttpServer::~HttpServer() { stop(); }

// Call this and the setters below before start, as they write to the shared context without a
// lock.
void HttpServer::setRequestHandler(RequestHandler handler) { m_impl->m_context.handler = std::move(handler); }
void HttpServer::setUpgradeCheck(UpgradeCheck check) { m_impl->m_context.upgradeCheck = std::move(check); }
void HttpServer::setWebSocketHandler(WebSocketHandler handler)
{
    m_impl->m_context.webSocketHandler = std::move(handler);
}
void HttpServer::setLimits(const Limits& limits) { m_impl->m_context.limits = limits; }

bool HttpServer::listen(const QHostAddress& address, quint16 port) { return m_impl->listen(address, port); }
void HttpServer::start(int threads) { m_impl->start(threads); }
quint16 HttpServer::port() const { return m_impl->m_port; }
QString HttpServer::errorString() const { return m_impl->m_error; }
void HttpServer::stop() { m_impl->stop(); }

}  // namespace corvani::dev
