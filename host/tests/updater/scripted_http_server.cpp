#include "scripted_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>

namespace corvani::testing {

std::string httpHead(const std::string& status, std::optional<std::size_t> contentLength,
                     const std::string& extraHeaders) {
    std::string head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n";
    if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    return head + extraHeaders;
}

ScriptedResponse wholeResponse(const std::string& status, const std::string& body) {
    ScriptedResponse response;
    response.head = httpHead(status, body.size(), "Content-Type: application/octet-stream\r\n");
    if (!body.empty()) response.parts = {body};
    response.pauseMs = 0;
    return response;
}

std::vector<std::string> splitParts(const std::string& body, const std::vector<std::size_t>& sizes) {
    std::vector<std::string> parts;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < sizes.size() && offset < body.size(); ++i) {
        const std::size_t length = i + 1 == sizes.size() ? std::string::npos : sizes[i];
        parts.push_back(body.substr(offset, length));
        offset += parts.back().size();
    }
    return parts;
}

ScriptedHttpServer::ScriptedHttpServer() {
    std::promise<quint16> ready;
    auto port = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    port_ = port.get();
}

ScriptedHttpServer::~ScriptedHttpServer() {
    stop_ = true;
    thread_.join();
}

void ScriptedHttpServer::handle(const std::string& path, ScriptedResponse response) {
    std::lock_guard guard(lock_);
    routes_[path] = std::move(response);
}

QString ScriptedHttpServer::url(const std::string& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromStdString(path));
}

std::vector<std::string> ScriptedHttpServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

namespace {

// Hands accepted connections over as plain descriptors, so each can be served on its own thread.
class DescriptorServer : public QTcpServer {
public:
    std::vector<qintptr> pending;

protected:
    void incomingConnection(qintptr descriptor) override { pending.push_back(descriptor); }
};

}  // namespace

void ScriptedHttpServer::run(std::promise<quint16>& ready) {
    DescriptorServer server;
    server.listen(QHostAddress::LocalHost, 0);
    ready.set_value(server.serverPort());

    // Connections are served side by side: a client may open one and leave it idle while it uses another.
    std::vector<std::thread> connections;
    while (!stop_) {
        server.waitForNewConnection(50);
        for (qintptr descriptor : server.pending) connections.emplace_back([this, descriptor] { serve(descriptor); });
        server.pending.clear();
    }
    for (std::thread& connection : connections) connection.join();
}

void ScriptedHttpServer::serve(qintptr descriptor) {
    QTcpSocket socketObject;
    QTcpSocket* socket = &socketObject;
    if (!socket->setSocketDescriptor(descriptor)) return;

    QByteArray head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!head.contains("\r\n\r\n") && !stop_ && std::chrono::steady_clock::now() < deadline &&
           socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->waitForReadyRead(50)) head += socket->readAll();
    }
    if (!head.contains("\r\n\r\n")) return;  // a connection opened but never used
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> words = requestLine.split(' ');
    const std::string path = words.size() >= 2 ? words[1].toStdString() : std::string();

    ScriptedResponse response;
    {
        std::lock_guard guard(lock_);
        requests_.push_back(head.toStdString());
        const auto route = routes_.find(path);
        response = route != routes_.end() ? route->second : wholeResponse("404 Not Found", "not found");
    }

    auto holdOpen = [&] {
        while (!stop_ && socket->state() == QAbstractSocket::ConnectedState) {
            if (socket->waitForReadyRead(50)) socket->readAll();
        }
    };
    if (response.neverAnswer) {
        holdOpen();
        return;
    }
    // The client may hang up as soon as it has what it wants; later writes then go nowhere.
    auto send = [&](const std::string& bytes) {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        socket->write(QByteArray::fromStdString(bytes));
        while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState &&
               socket->waitForBytesWritten(2000)) {
        }
    };
    send(response.head + "\r\n");
    for (const std::string& part : response.parts) {
        send(part);
        if (response.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(response.pauseMs));
    }
    if (response.stallAfterParts) {
        holdOpen();
        return;
    }
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(2000);
}

}  // namespace corvani::testing
