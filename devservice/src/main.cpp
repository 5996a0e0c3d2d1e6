// corvani-devservice: the development stand-in for the central service and the update server.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "seed.h"
#include "service.h"

using corvani::dev::Service;
using corvani::dev::Settings;

namespace {

// The handler writes to end 1 and the event loop watches end 0. Both stay -1 until the pair
// exists, and the handlers are installed only after that, so onTerminate() does not meet a -1.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. write() is one of them;
// QCoreApplication::quit() is not, which is why the request to stop takes the detour through the
// socket pair.
void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that work already started (records, reports) is finished.
void quitOnTerminate(QCoreApplication& app)
{
    // Without the pair no handler is installed, and both signals keep their default action of
    // ending the process at once, with no orderly shutdown.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    // This runs in the main thread's event loop, outside signal context. quit() makes exec()
    // return 0, and main() then goes on to service.shutdown().
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed where the system supports it, so code
    // elsewhere in the process sees fewer EINTR failures.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Every connection is a file descriptor: lift the soft limit (often 1024) so that the connection
// caps, not the descriptor limit, decide when a client is turned away.
void raiseFileLimit(const Settings& settings)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // With --max-connections 2000 this asks for 2256 descriptors. A soft limit that is already as
    // high is left alone and never lowered.
    const rlim_t wanted = rlim_t(settings.maxConnections) + 256;  // database, files, pipes
    if (limit.rlim_cur >= wanted)
        return;
    // A process without privileges may raise its soft limit only up to the hard one. For 2256
    // wanted, a hard limit of 4096 gives 2256 and one of 2000 gives 2000. No hard limit is handled
    // apart, so that the result does not depend on how RLIM_INFINITY compares as a number. If the
    // call below fails, the service runs on with the old limit.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// Exit codes: 2 for an invalid argument value, 1 when preparing, seeding or listening fails, 0
// after a bench seed, otherwise the result of the event loop.
int main(int argc, char** argv)
{
    // Reports are drawn with Qt's painter; the service never shows a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor picks and loads the platform plugin, so the variable has to be set before
    // it. A platform already named in the environment is kept.
    QGuiApplication app(argc, argv);
    // Both names go into the path that AppDataLocation returns, so they must be set before the
    // default of --data-dir is worked out below.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvani"));
    QCoreApplication::setApplicationName(QStringLiteral("corvani-devservice"));

    // The initial values double as option defaults: they are turned into text, shown by --help,
    // and read back by parser.value() when an option is absent. They therefore pass through the
    // same range checks as typed values.
    Settings settings;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvani development service (central service and update server on loopback)"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                  QStringLiteral("N"), QString::number(settings.port));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Data folder (database and files)."),
                                     QStringLiteral("PATH"),
                                     QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QCommandLineOption tokenTtl(QStringLiteral("token-ttl"), QStringLiteral("Session lifetime in seconds."),
                                      QStringLiteral("SECONDS"), QString::number(settings.tokenTtlSeconds));
    const QCommandLineOption terminals(QStringLiteral("terminals"), QStringLiteral("Simulated terminals per console."),
                                       QStringLiteral("N"), QString::number(settings.terminalsPerConsole));
    const QCommandLineOption assessment(QStringLiteral("assessment-seconds"),
                                        QStringLiteral("Duration of a simulated assessment."), QStringLiteral("N"),
                                        QString::number(settings.assessmentSeconds));
    const QCommandLineOption reportDelay(QStringLiteral("report-delay-ms"),
                                         QStringLiteral("Time from \"over\" to the PDF report."), QStringLiteral("MS"),
                                         QString::number(settings.reportDelayMs));
    const QCommandLineOption webRoot(QStringLiteral("web-root"), QStringLiteral("Built web client served under /console/."),
                                     QStringLiteral("PATH"), settings.webRoot);
    const QCommandLineOption releases(QStringLiteral("releases-dir"),
                                      QStringLiteral("Update manifest (latest.json) and packages; default <data-dir>/releases."),
                                      QStringLiteral("PATH"));
    const QCommandLineOption seedPassword(QStringLiteral("seed-password"),
                                          QStringLiteral("Password of the seeded accounts (default: the demonstration "
                                                         "password; also CORVANI_SEED_PASSWORD)."),
                                          QStringLiteral("TEXT"));
    const QCommandLineOption regionData(QStringLiteral("region-data"), QStringLiteral("Region data file to import."),
                                        QStringLiteral("PATH"));
    const QCommandLineOption allowOrigin(QStringLiteral("allow-origin"),
                                         QStringLiteral("A further web origin allowed to call the service (repeatable)."),
                                         QStringLiteral("ORIGIN"));
    const QCommandLineOption workers(QStringLiteral("workers"), QStringLiteral("Threads answering reads."),
                                     QStringLiteral("N"), QString::number(settings.workerThreads));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Open connections allowed in total."), QStringLiteral("N"),
                                            QString::number(settings.maxConnections));
    const QCommandLineOption maxPerAddress(QStringLiteral("max-connections-per-address"),
                                           QStringLiteral("Open connections allowed from one client address."),
                                           QStringLiteral("N"), QString::number(settings.maxConnectionsPerAddress));
    const QCommandLineOption benchSeed(QStringLiteral("bench-seed"),
                                       QStringLiteral("Add USERS,RECORDS synthetic rows to the data folder and exit."),
                                       QStringLiteral("USERS,RECORDS"));
    const QCommandLineOption signInDelay(QStringLiteral("sign-in-delay-ms"),
                                         QStringLiteral("First delay of a sign-in after repeated failures (doubles with each)."),
                                         QStringLiteral("MS"), QString::number(settings.signIn.firstDelayMs));
    const QCommandLineOption signInRefusal(QStringLiteral("sign-in-refusal-seconds"),
                                           QStringLiteral("How long an account or address is refused after too many failed sign-ins."),
                                           QStringLiteral("SECONDS"), QString::number(settings.signIn.refusalMs / 1000));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print nothing but the listening line and errors."));
    const QCommandLineOption testFaults(QStringLiteral("test-faults"),
                                        QStringLiteral("Let tests drop requests, answers and push channels (PUT simulator/faults)."));
    parser.addOptions({port, dataDir, tokenTtl, terminals, assessment, reportDelay, webRoot, releases, seedPassword,
                       regionData, allowOrigin, workers, signInDelay, signInRefusal, maxConnections, maxPerAddress,
                       benchSeed, quiet, testFaults});
    // Does not return for --help or for an unknown option: it prints its text and ends the
    // process, so nothing has been opened or created by then.
    parser.process(app);

    // Bounds are inclusive. Text that is empty, has a fraction or overflows 64 bits fails like a
    // value out of range: the option is named on stderr and *out keeps its old value.
    auto number = [&](const QCommandLineOption& o, qint64 min, qint64 max, qint64* out) {
        bool ok = false;
        const qint64 v = parser.value(o).toLongLong(&ok);
        if (!ok || v < min || v > max) {
            std::fprintf(stderr, "[ERROR] 参数 --%s 无效: %s\n", qPrintable(o.names().first()),
                         qPrintable(parser.value(o)));
            return false;
        }
        *out = v;
        return true;
    };
    // Takes the values whose fields are narrower than qint64. Each range below fits its target,
    // for example 65535 in a quint16, so the casts lose nothing.
    qint64 v = 0;
    if (!number(port, 0, 65535, &v)) return 2;
    settings.port = quint16(v);
    if (!number(tokenTtl, 1, 10LL * 365 * 86400, &settings.tokenTtlSeconds)) return 2;
    if (!number(terminals, 1, 64, &v)) return 2;
    settings.terminalsPerConsole = int(v);
    if (!number(assessment, 1, 3600, &v)) return 2;
    settings.assessmentSeconds = int(v);
    if (!number(reportDelay, 0, 600000, &v)) return 2;
    settings.reportDelayMs = int(v);
    if (!number(workers, 1, 64, &v)) return 2;
    settings.workerThreads = int(v);
    if (!number(signInDelay, 0, 60'000, &settings.signIn.firstDelayMs)) return 2;
    // The ceiling follows the first delay on every start, whether the option is given or not. 500
    // ms gives 4000 ms, which is three doublings; 0 makes both zero.
    settings.signIn.maxDelayMs = settings.signIn.firstDelayMs * 8;
    if (!number(signInRefusal, 1, 86'400, &v)) return 2;
    // The option is in seconds and the setting in milliseconds, so 900 becomes 900000. The default
    // is divided by 1000 for display and multiplied again here, which drops any part of a second.
    settings.signIn.refusalMs = v * 1000;
    if (!number(maxConnections, 1, 100000, &v)) return 2;
    settings.maxConnections = int(v);
    if (!number(maxPerAddress, 1, 100000, &v)) return 2;
    settings.maxConnectionsPerAddress = int(v);
    settings.dataDir = parser.value(dataDir);
    settings.webRoot = parser.value(webRoot);
    settings.releasesDir = parser.value(releases);
    settings.regionDataFile = parser.value(regionData);
    settings.extraOrigins = parser.values(allowOrigin);
    settings.quiet = parser.isSet(quiet);
    settings.testFaults = parser.isSet(testFaults);
    // The command line wins whenever the option is present, then the environment variable if it is
    // not empty, and otherwise the value in Settings stays. A separate isSet() check is needed
    // because the option has no default.
    if (parser.isSet(seedPassword))
        settings.seedPassword = parser.value(seedPassword);
    else if (!qEnvironmentVariableIsEmpty("CORVANI_SEED_PASSWORD"))
        settings.seedPassword = qEnvironmentVariable("CORVANI_SEED_PASSWORD");

    // Built once the settings are complete, and declared after app so that it is destroyed first,
    // while the application object still exists.
    Service service(settings);
    QString error;
    if (!service.prepare(&error)) {
        std::fprintf(stderr, "[ERROR] 启动失败: %s\n", qPrintable(error));
        return 1;
    }
    // Seeding comes after prepare() has succeeded and returns before listen() and the event loop
    // are reached.
    if (parser.isSet(benchSeed)) {
        const QStringList parts = parser.value(benchSeed).split(QLatin1Char(','));
        bool okUsers = false, okRecords = false;
        // value() yields an empty string for a missing part instead of failing on the index, and
        // that then fails to parse. "1000" is refused for its missing second number, "1000,5000,1"
        // by the size check, and "1000,0" is accepted.
        const qint64 users = parts.value(0).toLongLong(&okUsers);
        const qint64 records = parts.value(1).toLongLong(&okRecords);
        if (parts.size() != 2 || !okUsers || !okRecords || users < 1 || records < 0) {
            std::fprintf(stderr, "[ERROR] --bench-seed 应为 USERS,RECORDS\n");
            return 2;
        }
        if (!corvani::dev::benchSeed(users, records, &error)) {
            std::fprintf(stderr, "[ERROR] 批量数据写入失败: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("seeded %lld test users and %lld assessment records\n", users, records);
        return 0;
    }
    // Done before listening, so that the higher limit is in place before the first client can
    // connect.
    raiseFileLimit(settings);
    if (!service.listen(&error)) {
        std::fprintf(stderr, "[ERROR] 无法监听端口 %u: %s\n", unsigned(settings.port), qPrintable(error));
        return 1;
    }
    // Until this call a signal ends the process in the default way. One that arrives between here
    // and exec() is not lost: its byte waits in the socket and the notifier fires once the loop
    // runs.
    quitOnTerminate(app);
    // Asks the service for the port, because settings.port is still 0 when any free port was
    // requested.
    std::printf("listening on http://127.0.0.1:%u\n", unsigned(service.port()));
    // Output to a pipe or file is block-buffered, so without the flush a script waiting for this
    // line could wait until the process ends.
    std::fflush(stdout);
    const int rc = app.exec();
    // Called after the loop has ended but while app is still alive, and before the service's
    // destructor runs.
    service.shutdown();
    return rc;
}
