#include "http_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace corvani::dev {

namespace {

constexpr qsizetype kMaxHeadBytes = 32 * 1024;
constexpr int kReadTimeoutMs = 30'000;      // a request must arrive whole within this time
constexpr int kIdleTimeoutMs = 120'000;     // an idle keep-alive connection is closed after this
constexpr qint64 kMaxDiscardBytes = 64 * 1024 * 1024;  // a larger refused body is cut off at once

QByteArray errorBody(int code, const QString& msg)
{
    // The same envelope the API answers with, so that every refusal reads alike.
    return QStringLiteral("{\"code\":%1,\"msg\":\"%2\",\"data\":null}").arg(code).arg(msg).toUtf8();
}

HttpResponse protocolError(int status, const QString& msg)
{
    HttpResponse r;
    r.status = status;
    r.body = errorBody(status, msg);
    r.setHeader("Content-Type", "application/json;charset=utf-8");
    r.close = true;
    return r;
}

}  // namespace

QHash<QString, QString> HttpRequest::queryItems() const
{
    QHash<QString, QString> items;
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray rawName = eq < 0 ? pair : pair.left(eq);
        const QByteArray rawValue = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(rawName));
        if (!items.contains(name))
            items.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(rawValue)));
    }
    return items;
}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& type)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", type);
    return r;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One client connection. Requests are read and answered strictly one after the other: while an
// answer is pending nothing more is parsed, so pipelined requests are answered in order.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer* server, QTcpSocket* socket, quint64 id)
        : QObject(server), m_server(server), m_socket(socket), m_id(id)
    {
        m_socket->setReadBufferSize(256 * 1024);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_closed) {
                m_socket->abort();  // a refused body that never finished arriving
                return;
            }
            if (m_waiting)
                return;
            if (m_idle) {
                m_closed = true;
                m_socket->disconnectFromHost();  // idle keep-alive connection
            } else {
                send(protocolError(408, QStringLiteral("请求超时")));
            }
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                m_socket->abort();
        });
        // A new connection counts as idle (closed quietly after a while) until its first bytes.
        m_timer.start(kIdleTimeoutMs);
    }

    quint64 id() const { return m_id; }

    // Stops listening to the socket (the server is going away).
    void detach()
    {
        m_socket->disconnect(this);
        m_timer.stop();
        m_closed = m_finished = true;
    }

    void send(HttpResponse response)
    {
        if (m_closed)
            return;
        m_waiting = false;
        const bool head = m_currentMethod == "HEAD";
        if (!m_keepAlive)
            response.close = true;
        QByteArray out;
        out.reserve(256 + response.body.size());
        out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        const bool bodyless = response.status == 204 || response.status == 304
            || (response.status >= 100 && response.status < 200);
        if (!bodyless) {
            const qint64 length = response.contentLength >= 0 && response.body.isEmpty()
                ? response.contentLength : response.body.size();
            out += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        out += response.close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        out += "\r\n";
        if (!head && !bodyless)
            out += response.body;
        m_socket->write(out);
        m_currentMethod.clear();
        if (response.close) {
            m_closed = true;
            if (m_discard > 0 && m_discard <= kMaxDiscardBytes) {
                // The client is still sending a refused body: take it in and drop it, so that it
                // reads our answer instead of a reset connection.
                m_timer.start(kReadTimeoutMs / 6);
                drain();
                return;
            }
            m_socket->disconnectFromHost();
            return;
        }
        m_idle = true;
        m_timer.start(kIdleTimeoutMs);
        // Further pipelined requests may already be buffered.
        QTimer::singleShot(0, this, [this] { process(); });
    }

private:
    void drain()
    {
        m_discard -= m_socket->skip(m_discard);
        if (m_discard <= 0)
            m_socket->disconnectFromHost();
    }

    void onReadyRead()
    {
        if (m_closed) {
            if (m_discard > 0)
                drain();
            return;
        }
        if (m_idle && !m_waiting) {
            m_idle = false;
            m_timer.start(kReadTimeoutMs);
        }
        process();
    }

    // The socket's own buffer holds whatever follows the current request: a head is only peeked at
    // until it is known, so that a WebSocket handshake (on a fresh or a kept-alive connection) can be
    // handed over unread, and nothing past the current request is taken before it is answered.
    void process()
    {
        if (m_closed || m_waiting)
            return;
        if (!m_headParsed) {
            m_buffer = m_socket->peek(qMin<qint64>(m_socket->bytesAvailable(), kMaxHeadBytes + 4));
            if (!parseHead())
                return;
            const QByteArray upgrade = m_request.header("upgrade").toLower();
            if (upgrade.contains("websocket") && m_request.method == "GET") {
                if (m_server->m_upgradeCheck) {
                    if (auto refusal = m_server->m_upgradeCheck(m_request)) {
                        m_socket->read(m_headLength);
                        refusal->close = true;
                        send(*refusal);
                        return;
                    }
                }
                m_closed = true;
                m_timer.stop();
                m_server->upgrade(this, m_socket);
                return;
            }
            m_socket->read(m_headLength);
            m_buffer.clear();
            m_headParsed = true;
        }
        if (m_buffer.size() < m_bodyLength)
            m_buffer += m_socket->read(m_bodyLength - m_buffer.size());
        if (m_buffer.size() < m_bodyLength) {
            if (m_expectContinue) {
                m_expectContinue = false;
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        m_request.body = std::move(m_buffer);
        m_buffer = QByteArray();
        m_headParsed = false;
        m_waiting = true;
        m_timer.stop();
        m_currentMethod = m_request.method;
        HttpRequest request = std::move(m_request);
        m_request = HttpRequest();
        request.peer = m_socket->peerAddress();
        if (!m_server->m_handler) {
            send(HttpResponse::text(503, "no handler"));
            return;
        }
        HttpServer* server = m_server;
        const quint64 id = m_id;
        m_server->m_handler(request, [server, id](HttpResponse response) {
            QMetaObject::invokeMethod(server, [server, id, r = std::move(response)]() mutable {
                server->deliver(id, std::move(r));
            }, Qt::QueuedConnection);
        });
    }

    // Parses the request head at the front of m_buffer. Returns false while it is incomplete or
    // when it was refused (the refusal has then been sent).
    bool parseHead()
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() >= kMaxHeadBytes + 4)
                send(protocolError(431, QStringLiteral("请求头过大")));
            return false;
        }
        if (end > kMaxHeadBytes) {
            send(protocolError(431, QStringLiteral("请求头过大")));
            return false;
        }
        m_headLength = end + 4;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first[2].startsWith("HTTP/1.") || first[0].isEmpty()
            || !first[1].startsWith('/')) {
            send(protocolError(400, QStringLiteral("请求格式错误")));
            return false;
        }
        HttpRequest req;
        req.method = first[0];
        m_currentMethod = req.method;
        req.target = first[1];
        const qsizetype q = req.target.indexOf('?');
        const QByteArray rawPath = q < 0 ? req.target : req.target.left(q);
        req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
        req.path = QByteArray::fromPercentEncoding(rawPath);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                send(protocolError(400, QStringLiteral("请求头格式错误")));
                return false;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (req.headers.contains(name))
                req.headers[name] += ", " + value;
            else
                req.headers.insert(name, value);
        }
        const bool http10 = first[2] == "HTTP/1.0";
        const QByteArray connection = req.header("connection").toLower();
        m_keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
        if (req.headers.contains("transfer-encoding")) {
            send(protocolError(411, QStringLiteral("请求体须带 Content-Length")));
            return false;
        }
        m_bodyLength = 0;
        if (req.headers.contains("content-length")) {
            bool ok = false;
            const QByteArray cl = req.header("content-length");
            const qint64 length = cl.toLongLong(&ok);
            if (!ok || length < 0 || cl.contains(',')) {
                send(protocolError(400, QStringLiteral("Content-Length 无效")));
                return false;
            }
            if (length > m_server->maxBodyBytes()) {
                m_discard = length;
                m_socket->read(m_headLength);
                send(protocolError(413, QStringLiteral("请求体过大")));
                return false;
            }
            m_bodyLength = length;
        }
        m_expectContinue = req.header("expect").toLower() == "100-continue";
        m_request = std::move(req);
        return true;
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_closed = true;
        m_server->m_connections.remove(m_id);
        m_socket->deleteLater();
        deleteLater();
    }

    HttpServer* m_server;
    QTcpSocket* m_socket;
    quint64 m_id;
    QTimer m_timer;
    QByteArray m_buffer;
    HttpRequest m_request;
    QByteArray m_currentMethod;
    qsizetype m_headLength = 0;
    qint64 m_bodyLength = 0;
    bool m_headParsed = false;
    bool m_waiting = false;
    bool m_keepAlive = true;
    bool m_expectContinue = false;
    bool m_closed = false;
    bool m_finished = false;
    bool m_idle = false;
    qint64 m_discard = 0;  // bytes of a refused body still to be dropped   // between requests (idle time-out) or inside one (read time-out)
};

HttpServer::HttpServer(QObject* parent)
    : QObject(parent), m_tcp(new QTcpServer(this)),
      m_ws(new QWebSocketServer(QStringLiteral("corvani"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcp, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (m_ws->hasPendingConnections()) {
            QWebSocket* socket = m_ws->nextPendingConnection();
            if (m_wsHandler)
                m_wsHandler(socket);
            else
                socket->deleteLater();
        }
    });
}

HttpServer::~HttpServer()
{
    // The sockets are destroyed with the TCP server after this object's members; they must not
    // report their disconnection to connections that look this object up.
    for (HttpConnection* c : std::as_const(m_connections))
        c->detach();
    m_connections.clear();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    m_tcp->setMaxPendingConnections(1024);
    return m_tcp->listen(address, port);
}

quint16 HttpServer::port() const { return m_tcp->serverPort(); }

QString HttpServer::errorString() const { return m_tcp->errorString(); }

void HttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        const quint64 id = m_nextId++;
        auto* connection = new HttpConnection(this, socket, id);
        m_connections.insert(id, connection);
    }
}

void HttpServer::deliver(quint64 connectionId, HttpResponse response)
{
    if (HttpConnection* c = m_connections.value(connectionId))
        c->send(std::move(response));
}

void HttpServer::upgrade(HttpConnection* connection, QTcpSocket* socket)
{
    m_connections.remove(connection->id());
    socket->disconnect(connection);
    connection->deleteLater();
    socket->setParent(m_ws);
    m_ws->handleConnection(socket);
    emit socket->readyRead();
}

}  // namespace corvani::dev
