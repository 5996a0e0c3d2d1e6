/*
 * Wires the service together and routes its requests. prepare() has to succeed before listen(),
 * which opens the port and starts the I/O thread; shutdown() reverses this. handle() only decides
 * where a request goes: API writes queue on a single writing thread, API reads and files go to the
 * reader threads, and sign-ins pass the throttle and then use a thread of their own. Tasks work on
 * copies of the request and answer through the `respond` callback. The list of allowed origins is
 * shared by all these threads without a lock, which works because it is complete before serving
 * starts.
 */
#include "service.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "api.h"
#include "content/regions.h"
#include "content/report_pdf.h"
#include "database.h"
#include "files.h"
#include "http_server.h"
#include "passwords.h"
#include "push_hub.h"
#include "seed.h"
#include "simulator.h"
#include "test_faults.h"

namespace corvani::dev {

namespace {

const QString kApiPrefix = QStringLiteral("/cognition-api/");
// Lies below the API prefix, but push channels are opened by upgrade requests, which the upgrade
// check in the constructor judges instead of handle().
const QString kPushPrefix = QStringLiteral("/cognition-api/ws/");
const QString kManifestPath = QStringLiteral("/releases/desktop/latest/latest.json");
// Reading, parsing and writing HTTP is light next to the API's work on the worker threads.
constexpr int kIoThreads = 1;

// Request headers a console may send across origins.
const QSet<QByteArray> kAllowedHeaders = {"jwttoken", "content-type", "cache-control", "pragma", "accept",
                                          "accept-language", "content-language", "x-requested-with"};

HttpResponse redirect(int status, const QByteArray& location)
{
    HttpResponse r = HttpResponse::text(status, "Moved: " + location);
    r.setHeader("Location", location);
    return r;
}

HttpResponse notFound()
{
    return Api::envelopeResponse(Envelope::fail(QStringLiteral("资源不存在"), kNotFound), 404);
}

}  // namespace

// The throttle reads its policy from m_settings, not from the moved-from parameter, so m_settings
// must stay declared before m_throttle. The empty paths are filled in first because the simulator
// and the API are constructed from the completed settings.
Service::Service(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_throttle(m_settings.signIn)
{
    if (m_settings.dataDir.isEmpty())
        m_settings.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Derived from the data folder, so it has to follow that default: with a data folder /d,
    // releases are looked up in /d/releases and files in /d/files.
    if (m_settings.releasesDir.isEmpty())
        m_settings.releasesDir = QDir(m_settings.dataDir).filePath(QStringLiteral("releases"));
    if (m_settings.regionDataFile.isEmpty())
        m_settings.regionDataFile = QStringLiteral(CORVANI_REGION_DATA_FILE);
    m_filesRoot = QDir(m_settings.dataDir).filePath(QStringLiteral("files"));

    m_readers.setMaxThreadCount(qMax(1, m_settings.workerThreads));
    // A negative expiry keeps idle threads alive instead of ending them after Qt's default of 30
    // seconds.
    m_readers.setExpiryTimeout(-1);
    // With one thread, writes run one after another in the order they were queued. The simulator
    // receives the same pool, so its writing can take its turn among the API's. Raising the count
    // would end that ordering.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    // One thread: a burst of password checks keeps a core free for the writing thread.
    m_signIns.setMaxThreadCount(1);
    m_signIns.setExpiryTimeout(-1);

    m_hub = std::make_unique<PushHub>();
    m_simulator = new Simulator(m_settings, m_filesRoot, &m_writer, m_hub.get(), this);
    m_api = std::make_unique<Api>(m_settings, m_filesRoot, m_simulator);
    m_api->setSignIn(&m_throttle, &m_writer);
    // Without the setting m_faults stays null, and handle() then treats each request as one
    // without a fault.
    if (m_settings.testFaults) {
        m_faults = std::make_unique<TestFaults>();
        m_api->setTestFaults(m_faults.get(), m_hub.get());
    }
    m_http = std::make_unique<HttpServer>();
    m_http->setLimits({m_settings.maxBodyBytes, m_settings.maxConnections, m_settings.maxConnectionsPerAddress});
    m_http->setRequestHandler([this](const HttpRequest& r, HttpServer::Responder respond) { handle(r, std::move(respond)); });
    // Returning no response lets the upgrade proceed. Browsers do not apply CORS to WebSockets, so
    // the origin has to be tested here. A client that sends no Origin header is accepted; a
    // foreign origin gets 403, and a wrong path or console id gets 404 before the origin is looked
    // at.
    m_http->setUpgradeCheck([this](const HttpRequest& r) -> std::optional<HttpResponse> {
        const QString path = QString::fromUtf8(r.path);
        if (!path.startsWith(kPushPrefix) || !isValidConsoleId(path.mid(kPushPrefix.size())))
            return notFound();
        const QByteArray origin = r.header("origin");
        if (!origin.isEmpty() && !originAllowed(origin))
            return HttpResponse::text(403, "Origin not allowed");
        return std::nullopt;
    });
    // Only requests that passed the upgrade check get here.
    m_http->setWebSocketHandler([this](const HttpRequest& r, std::shared_ptr<WebSocketConnection> connection) {
        const QString consoleId = QString::fromUtf8(r.path).mid(kPushPrefix.size());
        // Taken before the move below empties `connection`. The returned function undoes the
        // registration and captures just this plain pointer, so it does not itself keep the
        // connection alive.
        const WebSocketConnection* key = connection.get();
        m_hub->add(consoleId, std::move(connection));
        return [hub = m_hub.get(), consoleId, key] { hub->remove(consoleId, key); };
    });
}

// Pool tasks capture `this`, so they must have ended before the members are destroyed.
Service::~Service() { shutdown(); }

void Service::shutdown()
{
    // The server stops first so that requests cannot queue more work while the pools are being
    // drained. The global pool is included because prepare() starts the font preparation there.
    m_http->stop();
    m_signIns.waitForDone();
    m_readers.waitForDone();
    m_writer.waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}

// The steps build on each other: libsodium before anything that uses it, folders before the
// database file, the schema before the region table, and the regions before the seed data. The
// first failure ends the sequence. `error` must not be null.
bool Service::prepare(QString* error)
{
    if (!initCrypto()) {
        *error = QStringLiteral("无法初始化 libsodium");
        return false;
    }
    // mkpath() also succeeds for a folder that already exists, so a restart passes here.
    if (!QDir().mkpath(m_settings.dataDir) || !QDir().mkpath(m_filesRoot)) {
        *error = QStringLiteral("无法创建数据目录 %1").arg(m_settings.dataDir);
        return false;
    }
    Database::configure(QDir(m_settings.dataDir).filePath(QStringLiteral("corvani.sqlite")));
    if (!Database::migrate(error))
        return false;
    if (!ensureRegions(Database::connection(), m_settings.regionDataFile, error))
        return false;
    if (!seedIfEmpty(m_settings, m_filesRoot, error))
        return false;
    if (!ensureManuals(m_filesRoot, error))
        return false;
    // The reports' font takes most of a second to prepare: do it now, beside the service, so that
    // the first report after a start does not hold up the writing thread.
    QThreadPool::globalInstance()->start([] { reportFontFamily(); });
    return true;
}

// Binding, collecting the origins and starting are separate steps because port 0 lets the system
// choose: the real number is known only after binding.
bool Service::listen(QString* error)
{
    if (!m_http->listen(QHostAddress::LocalHost, m_settings.port)) {
        *error = m_http->errorString();
        return false;
    }
    // The origins depend on the port and are fixed before the first request is read.
    const QByteArray port = QByteArray::number(m_http->port());
    m_origins = {"app://localhost", "http://127.0.0.1:" + port, "http://localhost:" + port};
    for (const QString& o : m_settings.extraOrigins)
        m_origins.insert(o.toUtf8());
    m_http->start(kIoThreads);
    return true;
}

quint16 Service::port() const { return m_http->port(); }

bool Service::originAllowed(const QByteArray& origin) const { return m_origins.contains(origin); }

// Leaves the response unchanged when the origin is missing or not listed; a browser then keeps the
// answer from the calling page. Since the allowed origin is echoed, Vary tells caches that the
// answer differs by origin. The exposed headers let scripts read a download's file name and size.
void Service::addCors(const HttpRequest& request, HttpResponse& response) const
{
    const QByteArray origin = request.header("origin");
    if (origin.isEmpty() || !originAllowed(origin))
        return;
    response.setHeader("Access-Control-Allow-Origin", origin);
    response.setHeader("Vary", "Origin");
    response.setHeader("Access-Control-Expose-Headers", "Content-Disposition, Content-Length");
}

// Runs on the I/O thread, so slow work here would hold up the other connections. Each path must
// call `respond` exactly once, directly or from a task. Tasks capture the request by copy because
// they outlive this call.
void Service::handle(const HttpRequest& request, std::function<void(HttpResponse)> respond)
{
    const QString path = QString::fromUtf8(request.path);

    if (request.method == "OPTIONS") {
        const QByteArray origin = request.header("origin");
        if (origin.isEmpty() || !originAllowed(origin)) {
            respond(HttpResponse::text(403, "Origin not allowed"));
            return;
        }
        // Lower-casing makes the comparison independent of case: "jwtToken, Content-Type" is
        // checked as "jwttoken" and "content-type". If the header is absent, the split yields one
        // empty name, which is skipped.
        for (const QByteArray& h : request.header("access-control-request-headers").toLower().split(',')) {
            const QByteArray name = h.trimmed();
            if (!name.isEmpty() && !kAllowedHeaders.contains(name)) {
                respond(HttpResponse::text(403, "Header not allowed: " + name));
                return;
            }
        }
        HttpResponse r;
        r.status = 204;
        r.setHeader("Access-Control-Allow-Origin", origin);
        r.setHeader("Vary", "Origin");
        r.setHeader("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, DELETE, OPTIONS");
        // These are the same names as in kAllowedHeaders; a header added to one list has to be
        // added to the other.
        r.setHeader("Access-Control-Allow-Headers",
                    "jwtToken, Content-Type, Cache-Control, Pragma, Accept, Accept-Language, Content-Language, "
                    "X-Requested-With");
        r.setHeader("Access-Control-Max-Age", "600");
        respond(r);
        return;
    }

    if (path.startsWith(kApiPrefix)) {
        const QString apiPath = path.mid(kApiPrefix.size());
        // Branches off before the test faults are consulted, so a sign-in never uses up a fault
        // meant for another request.
        if (request.method == "POST" && apiPath == QLatin1String("admin/login")) {
            signIn(request, apiPath, std::move(respond));
            return;
        }
        const TestFaults::Drop drop = m_faults ? m_faults->take(request.method, apiPath) : TestFaults::Drop::None;
        // A dropped request never reaches the API and changes nothing. A dropped answer, further
        // below, is different: the API does its work and only the reply is lost.
        if (drop == TestFaults::Drop::Request) {
            HttpResponse dropped;
            dropped.drop = true;
            respond(std::move(dropped));
            return;
        }
        QThreadPool& pool = Api::writes(request.method, apiPath) ? m_writer : m_readers;
        pool.start([this, request, apiPath, respond, drop] {
            HttpResponse r = m_api->handle(request, apiPath);
            addCors(request, r);
            r.drop = drop == TestFaults::Drop::Answer;
            respond(std::move(r));
        });
        return;
    }

    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse r = Api::envelopeResponse(Envelope::fail(QStringLiteral("不支持的请求方法"), 405), 405);
        r.setHeader("Allow", "GET, HEAD, OPTIONS");
        addCors(request, r);
        respond(r);
        return;
    }
    if (path == QLatin1String("/")) {
        respond(redirect(302, "/console/"));
        return;
    }
    // The trailing slash matters: without it, the page's relative links would resolve against the
    // root instead of /console/.
    if (path == QLatin1String("/console")) {
        respond(redirect(301, "/console/"));
        return;
    }

    // Files: read on a worker thread.
    QString root, relative;
    bool manifest = false;
    if (path.startsWith(QLatin1String("/console/"))) {
        root = m_settings.webRoot;
        // Skips the nine characters of "/console/". A path naming a folder gets its index page, so
        // "/console/a/" becomes "a/index.html".
        relative = path.mid(9);
        if (relative.isEmpty() || relative.endsWith(QLatin1Char('/')))
            relative += QStringLiteral("index.html");
    } else if (path == kManifestPath) {
        // Has to be tested before the general /releases/ branch, whose prefix it shares. That
        // branch would look for desktop/latest/latest.json, while the manifest is read from the
        // top of the releases folder.
        root = m_settings.releasesDir;
        relative = QStringLiteral("latest.json");
        manifest = true;
    } else if (path.startsWith(QLatin1String("/releases/"))) {
        root = m_settings.releasesDir;
        relative = path.mid(10);
    } else if (path.startsWith(QLatin1String("/files/"))) {
        root = m_filesRoot;
        relative = path.mid(7);
    } else {
        HttpResponse r = notFound();
        addCors(request, r);
        respond(r);
        return;
    }
    m_readers.start([this, request, root, relative, manifest, respond] {
        const QString file = resolveBelow(root, relative);
        HttpResponse r;
        // A missing manifest is a normal state and gets an empty success instead of 404; no-cache
        // makes clients ask again next time.
        if (file.isEmpty() && manifest) {
            r.status = 204;  // no update published
            r.setHeader("Cache-Control", "no-cache");
        } else if (file.isEmpty()) {
            r = notFound();
        } else {
            r = fileResponse(file, request.method);
        }
        addCors(request, r);
        respond(std::move(r));
    });
}

// Ends in one of three ways: refused at once, checked at once, or checked after a delay. The
// throttle is asked before the attempt is queued, so a refused one takes no time on the password
// thread.
void Service::signIn(const HttpRequest& request, const QString& apiPath, std::function<void(HttpResponse)> respond)
{
    // Holds copies of everything it needs, because it may run from a timer long after this
    // function has returned.
    const auto check = [this, request, apiPath, respond] {
        m_signIns.start([this, request, apiPath, respond] {
            HttpResponse r = m_api->handle(request, apiPath);
            addCors(request, r);
            respond(std::move(r));
        });
    };
    const std::optional<QString> account = Api::signInName(request.body);
    if (!account) {
        check();  // refused before any password check: nothing to throttle
        return;
    }
    const SignInVerdict verdict = m_throttle.admit(*account, request.peer.toString(), nowMs());
    if (verdict.refused) {
        // Both waits are rounded up so that nobody is told to return too early. For 61,000 ms the
        // message says 2 minutes and Retry-After says 61 seconds; the lower limit keeps the
        // message from saying 0 minutes.
        const qint64 minutes = qMax<qint64>(1, (verdict.retryAfterMs + 59'999) / 60'000);
        HttpResponse r = Api::envelopeResponse(
            Envelope::fail(QStringLiteral("登录失败次数过多，请%1分钟后再试").arg(minutes), kTooManyAttempts));
        r.setHeader("Retry-After", QByteArray::number((verdict.retryAfterMs + 999) / 1000));
        addCors(request, r);
        respond(std::move(r));
        return;
    }
    if (verdict.delayMs == 0) {
        check();
        return;
    }
    // The wait holds no thread: a timer on this object's thread lets the attempt go on later.
    QMetaObject::invokeMethod(this, [this, check, delay = verdict.delayMs] {
        // Needs a running Qt event loop on this object's thread; without one a delayed attempt
        // gets no answer. With the service as context, the timer does not fire after the object is
        // gone.
        QTimer::singleShot(std::chrono::milliseconds(delay), this, check);
    }, Qt::QueuedConnection);
}

}  // namespace corvani::dev
