// A small HTTP/1.1 server on QTcpServer: keep-alive, one request at a time per connection, request
// size limits, answers produced on any thread, and WebSocket upgrades handed to QWebSocketServer on
// the same port.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace corvani::dev {

struct HttpRequest {
    QByteArray method;                    // as sent, upper case expected ("GET", "HEAD", ...)
    QByteArray target;                    // the raw request target
    QByteArray path;                      // percent-decoded path (UTF-8 bytes)
    QByteArray query;                     // raw query string, without '?'
    QHash<QByteArray, QByteArray> headers;  // lower-case names; repeated headers joined by ", "
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray& lowerCaseName) const { return headers.value(lowerCaseName); }
    // Query parameters: pairs split at '&' and the first '=', names and values percent-decoded
    // (a '+' stays a '+'). The first occurrence of a name wins.
    QHash<QString, QString> queryItems() const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 contentLength = -1;  // for HEAD answers without a body: the length a GET would have
    bool close = false;         // close the connection after this answer

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& type = "text/plain; charset=utf-8");
};

QByteArray reasonPhrase(int status);

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<void(HttpResponse)>;
    // Called on the server's thread for every complete request; the responder may be called once,
    // from any thread.
    using RequestHandler = std::function<void(const HttpRequest&, Responder)>;
    // Asked before a WebSocket upgrade is accepted; an answer refuses it (sent as a plain response).
    using UpgradeCheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    // Gets every WebSocket whose handshake succeeded, with the path it was opened on.
    using WebSocketHandler = std::function<void(QWebSocket*)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }
    void setUpgradeCheck(UpgradeCheck check) { m_upgradeCheck = std::move(check); }
    void setWebSocketHandler(WebSocketHandler handler) { m_wsHandler = std::move(handler); }
    void setMaxBodyBytes(qint64 bytes) { m_maxBody = bytes; }
    qint64 maxBodyBytes() const { return m_maxBody; }

private:
    friend class HttpConnection;
    void onNewConnection();
    void deliver(quint64 connectionId, HttpResponse response);
    void upgrade(class HttpConnection* connection, QTcpSocket* socket);

    QTcpServer* m_tcp;
    QWebSocketServer* m_ws;
    RequestHandler m_handler;
    UpgradeCheck m_upgradeCheck;
    WebSocketHandler m_wsHandler;
    qint64 m_maxBody = 2 * 1024 * 1024;
    quint64 m_nextId = 1;
    QHash<quint64, class HttpConnection*> m_connections;
};

}  // namespace corvani::dev
