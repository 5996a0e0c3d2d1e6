// The development service as a whole: storage, the HTTP and WebSocket front, the worker threads,
// the terminal simulator and the file areas.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <memory>

#include "settings.h"
#include "sign_in_throttle.h"

namespace corvani::dev {

class Api;
class HttpServer;
class PushHub;
class Simulator;
class TestFaults;
struct HttpRequest;
struct HttpResponse;

class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(Settings settings, QObject* parent = nullptr);
    ~Service() override;

    // Prepares the data folder, the schema, the region table, seed data and manuals.
    bool prepare(QString* error);
    // Listens on 127.0.0.1 at the configured port (0: any free port) and starts serving.
    bool listen(QString* error);
    quint16 port() const;
    // Stops serving (every connection closed) and waits for the worker threads to finish what they
    // started.
    void shutdown();

private:
    void handle(const HttpRequest& request, std::function<void(HttpResponse)> respond);
    void signIn(const HttpRequest& request, const QString& apiPath, std::function<void(HttpResponse)> respond);
    void addCors(const HttpRequest& request, HttpResponse& response) const;
    bool originAllowed(const QByteArray& origin) const;

    Settings m_settings;
    QString m_filesRoot;
    std::unique_ptr<PushHub> m_hub;  // before m_http: connections leave the hub as the server stops
    Simulator* m_simulator = nullptr;
    std::unique_ptr<TestFaults> m_faults;  // only with --test-faults
    std::unique_ptr<Api> m_api;
    QThreadPool m_readers;
    QThreadPool m_writer;
    QThreadPool m_signIns;      // password checks, apart from reads and from the writing thread
    SignInThrottle m_throttle;
    QSet<QByteArray> m_origins;
    std::unique_ptr<HttpServer> m_http;
};

}  // namespace corvani::dev
