#pragma once
// A loopback HTTP server for tests that controls exactly what goes on the wire: the head, the body in
// parts with a flush and a pause between them, and stalls. Each connection is served on a thread of
// its own, with blocking sockets and no event loop.
#include <QString>

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvani::testing {

struct ScriptedResponse {
    std::string head;                // status line and header lines, each ending in "\r\n"
    std::vector<std::string> parts;  // body parts, each flushed and followed by `pauseMs`
    int pauseMs = 120;
    bool neverAnswer = false;        // read the request, then send nothing at all
    bool stallAfterParts = false;    // keep the connection open and silent after the parts
};

// "HTTP/1.1 <status>" head with Connection: close and, when given, a Content-Length.
std::string httpHead(const std::string& status, std::optional<std::size_t> contentLength,
                     const std::string& extraHeaders = {});
// The body sent whole with a Content-Length that matches it.
ScriptedResponse wholeResponse(const std::string& status, const std::string& body);
// Splits `body` into parts of the given sizes (the last part takes the rest).
std::vector<std::string> splitParts(const std::string& body, const std::vector<std::size_t>& sizes);

class ScriptedHttpServer {
public:
    ScriptedHttpServer();
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // Unknown paths answer 404.
    void handle(const std::string& path, ScriptedResponse response);
    QString url(const std::string& path) const;
    // Request heads received so far, in order.
    std::vector<std::string> requests() const;

private:
    void run(std::promise<quint16>& ready);
    void serve(qintptr descriptor);

    mutable std::mutex lock_;
    std::map<std::string, ScriptedResponse> routes_;
    std::vector<std::string> requests_;
    std::atomic<bool> stop_{false};
    quint16 port_ = 0;
    std::thread thread_;
};

}  // namespace corvani::testing
