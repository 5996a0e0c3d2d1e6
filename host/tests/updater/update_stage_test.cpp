// The update stage end to end against a scripted loopback server, run on a pool thread without an
// event loop as the host runs it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <mutex>

#include "scripted_http_server.h"
#include "test_support.h"
#include "updater/package_install.h"
#include "updater/update_stage.h"

namespace corvani {
namespace {

using namespace corvani::testing;
namespace fs = std::filesystem;

const std::string kManifestPath = "/releases/desktop/latest/latest.json";
const std::string kPackagePath = "/releases/desktop/1.0.2/corvani";
const std::string kOldExecutable = "old executable image\n";

class RecordingReporter : public StatusReporter {
public:
    void info(const QString& message) override { record("info", message); }
    void ok(const QString& message) override { record("ok", message); }
    void error(const QString& message) override { record("error", message); }

    std::vector<std::string> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    void record(const char* code, const QString& message) {
        std::lock_guard guard(lock_);
        events_.push_back(std::string(code) + " " + message.toStdString());
    }
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// A package of 1000 bytes that carries the version the manifests below announce.
std::string package1000() { return packageWithVersion("1.0.2", 1000); }

std::string manifest(const QString& packageUrl, const std::string& signature, const std::string& version = "1.0.2") {
    return R"({"version":")" + version + R"(","notes":"修复若干问题","pub_date":"2026-05-01T10:00:00Z",)"
           R"("platforms":{"linux-x86_64":{"url":")" + packageUrl.toStdString() + R"(","signature":")" + signature +
           R"("}}})";
}

class UpdateStage : public ::testing::Test {
protected:
    void SetUp() override {
        executable_ = dir_.path() / "corvani";
        writeFile(executable_, kOldExecutable);
        fs::permissions(executable_, fs::perms(0755));
    }

    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.endpoint = server_.url(kManifestPath);
        s.publicKeyBase64 = QByteArray::fromStdString(base64(readFile(fixtureKey("test.pub"))));
        s.currentVersion = QStringLiteral("1.0.1");
        s.executablePath = QString::fromStdString(executable_.string());
        s.restartArguments = {s.executablePath, QStringLiteral("--after-update")};
        s.answerTimeoutMs = 3000;
        s.stallTimeoutMs = 1500;
        s.restartDelayMs = 10;
        return s;
    }

    // Serves the manifest and the package, the package signed with `signature`.
    void serveUpdate(ScriptedResponse package, const std::string& signature) {
        server_.handle(kManifestPath, wholeResponse("200 OK", manifest(server_.url(kPackagePath), signature)));
        server_.handle(kPackagePath, std::move(package));
    }

    // Runs the stage on a pool thread; captures its standard error.
    UpdateStageOutcome run(const UpdaterSettings& s, std::function<void(const UpdaterSettings&)> restart) {
        std::promise<UpdateStageOutcome> outcome;
        ::testing::internal::CaptureStderr();
        QThreadPool::globalInstance()->start([&] { outcome.set_value(runUpdateStage(s, reporter_, restart)); });
        const UpdateStageOutcome result = outcome.get_future().get();
        stderr_ = ::testing::internal::GetCapturedStderr();
        return result;
    }
    UpdateStageOutcome run(const UpdaterSettings& s) {
        return run(s, [this](const UpdaterSettings& restarted) { restartArguments_.push_back(restarted.restartArguments); });
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path() != executable_) names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir dir_;
    fs::path executable_;
    ScriptedHttpServer server_;
    RecordingReporter reporter_;
    std::string stderr_;
    std::vector<QStringList> restartArguments_;
};

TEST_F(UpdateStage, InstallsAnUpdateReportingEachPartAndRestarts) {
    const std::string package = package1000();
    ScriptedResponse response;
    response.head = httpHead("200 OK", package.size());
    response.parts = splitParts(package, {300, 300, 400});
    serveUpdate(response, signatureBase64For(package, "test"));

    EXPECT_EQ(run(settings()), UpdateStageOutcome::Restarted);
    EXPECT_EQ(reporter_.events(), (std::vector<std::string>{"info 下载中... 30%", "info 下载中... 60%",
                                                            "info 下载中... 100%", "info 正在安装更新...",
                                                            "ok 更新安装成功，即将重启..."}));
    EXPECT_EQ(readFile(executable_), package);
    EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_TRUE(leftovers().empty());
    ASSERT_EQ(restartArguments_.size(), 1u);
    EXPECT_EQ(restartArguments_[0], settings().restartArguments);
    EXPECT_EQ(stderr_, "");
}

TEST_F(UpdateStage, ReportsNoPercentageWithoutAnAnnouncedLength) {
    const std::string package = package1000();
    std::string chunked;
    for (const std::string& part : splitParts(package, {300, 300, 400})) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        chunked += size + part + "\r\n";
    }
    struct Case {
        const char* name;
        std::string head;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"ends with the connection", httpHead("200 OK", std::nullopt), splitParts(package, {300, 300, 400})},
        {"chunked", httpHead("200 OK", std::nullopt, "Transfer-Encoding: chunked\r\n"),
         splitParts(chunked + "0\r\n\r\n", {305, 305, 500})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(executable_, kOldExecutable);
        RecordingReporter reporter;
        ScriptedResponse response;
        response.head = c.head;
        response.parts = c.parts;
        serveUpdate(response, signatureBase64For(package, "test"));
        std::promise<UpdateStageOutcome> outcome;
        QThreadPool::globalInstance()->start(
            [&] { outcome.set_value(runUpdateStage(settings(), reporter, [](const UpdaterSettings&) {})); });
        EXPECT_EQ(outcome.get_future().get(), UpdateStageOutcome::Restarted);
        EXPECT_EQ(reporter.events(), (std::vector<std::string>{"info 正在安装更新...", "ok 更新安装成功，即将重启..."}));
        EXPECT_EQ(readFile(executable_), package);
    }
}

TEST_F(UpdateStage, NeverReportsMoreThanAHundredPercent) {
    // The server announces 500 bytes and sends 1000: the announced body is the package.
    const std::string package = package1000();
    ScriptedResponse response;
    response.head = httpHead("200 OK", 500);
    response.parts = splitParts(package, {300, 300, 400});
    serveUpdate(response, signatureBase64For(package.substr(0, 500), "test"));

    EXPECT_EQ(run(settings()), UpdateStageOutcome::Restarted);
    const auto events = reporter_.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "info 下载中... 60%");
    EXPECT_EQ(events[events.size() - 3], "info 下载中... 100%");
    for (const std::string& event : events) EXPECT_EQ(event.find("下载中... 1000"), std::string::npos) << event;
    for (const std::string& event : events) {
        if (event.rfind("info 下载中... ", 0) == 0) EXPECT_LE(std::stoi(event.substr(std::string("info 下载中... ").size())), 100);
    }
    EXPECT_EQ(readFile(executable_), package.substr(0, 500));
}

TEST_F(UpdateStage, FollowsRedirectsBetweenHttpAddresses) {
    const std::string package = package1000();
    // Redirects carry bodies of their own, which must not be taken for the package.
    server_.handle(kManifestPath, {httpHead("302 Found", 5, "Location: /moved/latest.json\r\n"), {"moved"}, 0});
    server_.handle("/moved/latest.json",
                   wholeResponse("200 OK", manifest(server_.url("/moved/package"), signatureBase64For(package, "test"))));
    server_.handle("/moved/package", {httpHead("301 Moved Permanently", 5,
                                                "Location: " + server_.url(kPackagePath).toStdString() + "\r\n"),
                                       {"moved"}, 0});
    server_.handle(kPackagePath, wholeResponse("200 OK", package));

    EXPECT_EQ(run(settings()), UpdateStageOutcome::Restarted);
    EXPECT_EQ(reporter_.events(), (std::vector<std::string>{"info 下载中... 100%", "info 正在安装更新...",
                                                            "ok 更新安装成功，即将重启..."}));
    EXPECT_EQ(readFile(executable_), package);
}

TEST_F(UpdateStage, ReportsNothingWhenThereIsNoUpdate) {
    struct Case {
        const char* name;
        ScriptedResponse manifestResponse;
    };
    const Case cases[] = {
        {"204", {httpHead("204 No Content", std::nullopt), {}, 0}},
        {"same version", wholeResponse("200 OK", manifest(server_.url(kPackagePath), "c2ln", "1.0.1"))},
        {"older version", wholeResponse("200 OK", manifest(server_.url(kPackagePath), "c2ln", "0.9.0"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.handle(kManifestPath, c.manifestResponse);
        EXPECT_EQ(run(settings()), UpdateStageOutcome::NoUpdate);
        EXPECT_TRUE(reporter_.events().empty());
        EXPECT_EQ(stderr_, "");
    }
    EXPECT_EQ(readFile(executable_), kOldExecutable);
    EXPECT_TRUE(restartArguments_.empty());
    for (const std::string& request : server_.requests()) EXPECT_EQ(request.find(kPackagePath), std::string::npos);
}

TEST_F(UpdateStage, StopsWhenTheCheckFails) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    ScriptedResponse silent;
    silent.neverAnswer = true;
    ScriptedResponse stallsInBody;
    stallsInBody.head = httpHead("200 OK", 200);
    stallsInBody.parts = {R"({"version":"1.0.2",)"};
    stallsInBody.stallAfterParts = true;
    ScriptedResponse cutShort = stallsInBody;
    cutShort.stallAfterParts = false;

    struct Case {
        const char* name;
        std::optional<ScriptedResponse> manifestResponse;  // none: nothing listens
        const char* errorPart;
    };
    const Case cases[] = {
        {"server error", wholeResponse("500 Internal Server Error", "oops"), "HTTP status 500"},
        {"not found", wholeResponse("404 Not Found", ""), "HTTP status 404"},
        {"unreachable", std::nullopt, "refused"},
        {"never answers", silent, "no answer"},
        {"stalls in the body", stallsInBody, "stalled"},
        {"cut short", cutShort, "received 19 of 200 announced bytes"},
        {"not JSON", wholeResponse("200 OK", "<html>maintenance</html>"), "not valid JSON"},
        {"no signature", wholeResponse("200 OK", R"({"version":"1.0.2","url":"http://127.0.0.1:1/p"})"), "signature"},
        {"redirect to another scheme", {{httpHead("302 Found", 0, "Location: file:///etc/passwd\r\n"), {}, 0}}, "failed"},
        {"redirect to plain http on a remote host",
         {{httpHead("302 Found", 0, "Location: http://updates.example.org/latest.json\r\n"), {}, 0}}, "not loopback"},
        {"package on plain http to a remote host",
         wholeResponse("200 OK", manifest(QStringLiteral("http://updates.example.org/corvani"), "c2ln")),
         "plain http is only for loopback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterSettings s = settings();
        s.answerTimeoutMs = 400;
        s.stallTimeoutMs = 400;
        if (c.manifestResponse) {
            server_.handle(kManifestPath, *c.manifestResponse);
        } else {
            s.endpoint = QStringLiteral("http://127.0.0.1:%1/latest.json").arg(closedPort);
        }
        RecordingReporter reporter;
        std::promise<UpdateStageOutcome> outcome;
        ::testing::internal::CaptureStderr();
        QThreadPool::globalInstance()->start([&] { outcome.set_value(runUpdateStage(s, reporter, {})); });
        EXPECT_EQ(outcome.get_future().get(), UpdateStageOutcome::Stopped);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reporter.events(), (std::vector<std::string>{"error 无法连接更新服务器，请检查网络。"}));
        EXPECT_EQ(log.rfind("[WARN] 检查更新失败: ", 0), 0u) << log;
        EXPECT_NE(log.find(c.errorPart), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    EXPECT_EQ(readFile(executable_), kOldExecutable);
}

TEST_F(UpdateStage, StopsWhenTheUpdaterCannotBeCreated) {
    struct Case {
        const char* name;
        std::function<void(UpdaterSettings&)> spoil;
        const char* errorPart;
    };
    const Case cases[] = {
        {"no endpoint", [](UpdaterSettings& s) { s.endpoint.clear(); }, "no update endpoint"},
        {"endpoint not http", [](UpdaterSettings& s) { s.endpoint = "ftp://127.0.0.1/latest.json"; }, "not an http(s)"},
        {"no key", [](UpdaterSettings& s) { s.publicKeyBase64.clear(); }, "public key"},
        {"key not Base64 of a key file",
         [](UpdaterSettings& s) { s.publicKeyBase64 = "RWQGbgLBjfa8lcIxgBWHehSpSVaPiryF9Hj5gObmVAYKoBXn02Pfc+Zx"; },
         "public key"},
        {"no executable path", [](UpdaterSettings& s) { s.executablePath.clear(); }, "executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterSettings s = settings();
        c.spoil(s);
        RecordingReporter reporter;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runUpdateStage(s, reporter, {}), UpdateStageOutcome::Stopped);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reporter.events(), (std::vector<std::string>{"error 更新系统异常，请重试。"}));
        EXPECT_EQ(log.rfind("[ERROR] 无法初始化更新器: ", 0), 0u) << log;
        EXPECT_NE(log.find(c.errorPart), std::string::npos) << log;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateStage, LeavesTheExecutableAloneWhenTheInstallFails) {
    const std::string package = package1000();
    std::string tampered = package;
    tampered[500] ^= 0x20;
    ScriptedResponse inParts;
    inParts.head = httpHead("200 OK", package.size());
    inParts.parts = splitParts(package, {300, 300, 400});
    ScriptedResponse cutShort = inParts;
    cutShort.parts = splitParts(package, {300, 300});
    cutShort.parts.pop_back();
    ScriptedResponse stalls = cutShort;
    stalls.stallAfterParts = true;
    ScriptedResponse unknownLengthTampered;
    unknownLengthTampered.head = httpHead("200 OK", std::nullopt);
    unknownLengthTampered.parts = {tampered};
    // Correctly signed packages that are not the announced 1.0.2: whoever controls the manifest must
    // not be able to send the console back to an older signed build.
    const std::string running = packageWithVersion("1.0.1");
    const std::string older = packageWithVersion("1.0.0");
    const std::string other = packageWithVersion("1.0.3");
    const std::string unversioned(1000, 'x');

    struct Case {
        const char* name;
        ScriptedResponse packageResponse;
        std::string signature;
        std::function<void(UpdaterSettings&)> adjust;
    };
    const std::string good = signatureBase64For(package, "test");
    const Case cases[] = {
        {"tampered package", wholeResponse("200 OK", tampered), good, {}},
        {"tampered package of unknown length", unknownLengthTampered, good, {}},
        {"signed with another key", inParts, signatureBase64For(package, "other"), {}},
        {"URL instead of a signature", inParts, "https://updates.example/corvani.minisig", {}},
        {"garbage signature", inParts, "@@garbage@@", {}},
        {"Base64 garbage signature", inParts, base64("not a signature"), {}},
        {"empty signature", inParts, "", {}},
        {"download cut short", cutShort, good, {}},
        {"download stalls", stalls, good, {}},
        {"package missing", wholeResponse("404 Not Found", "gone"), good, {}},
        {"package over the size limit", inParts, good, [](UpdaterSettings& s) { s.maxPackageBytes = 999; }},
        {"folder of the executable gone", inParts, good,
         [](UpdaterSettings& s) { s.executablePath += QStringLiteral(".d/corvani"); }},
        {"signed running version", wholeResponse("200 OK", running), signatureBase64For(running, "test"), {}},
        {"signed older version", wholeResponse("200 OK", older), signatureBase64For(older, "test"), {}},
        {"signed other version", wholeResponse("200 OK", other), signatureBase64For(other, "test"), {}},
        {"signed package without a version", wholeResponse("200 OK", unversioned), signatureBase64For(unversioned, "test"), {}},
        {"package redirected to plain http on a remote host",
         {httpHead("302 Found", 0, "Location: http://updates.example.org/corvani\r\n"), {}, 0}, good, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveUpdate(c.packageResponse, c.signature);
        UpdaterSettings s = settings();
        s.stallTimeoutMs = 500;
        if (c.adjust) c.adjust(s);
        RecordingReporter reporter;
        bool restarted = false;
        std::promise<UpdateStageOutcome> outcome;
        ::testing::internal::CaptureStderr();
        QThreadPool::globalInstance()->start([&] {
            outcome.set_value(runUpdateStage(s, reporter, [&](const UpdaterSettings&) { restarted = true; }));
        });
        EXPECT_EQ(outcome.get_future().get(), UpdateStageOutcome::Stopped);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR] 更新安装失败\n");
        const auto events = reporter.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "error 更新安装失败，请重试。");
        for (const std::string& event : events) EXPECT_NE(event.rfind("ok ", 0), 0u) << event;
        EXPECT_FALSE(restarted);
        EXPECT_EQ(readFile(executable_), kOldExecutable);
        EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(UpdateStage, ReportsWhenTheInstalledProgramCannotBeStarted) {
    // The package is installed, but it is no program the system can start, so re-executing fails.
    const std::string package = package1000();
    serveUpdate(wholeResponse("200 OK", package), signatureBase64For(package, "test"));

    EXPECT_EQ(run(settings(), {}), UpdateStageOutcome::Stopped);
    EXPECT_EQ(readFile(executable_), package);
    EXPECT_EQ(reporter_.events().back(), "error 更新已安装，请重新启动程序。");
    EXPECT_EQ(stderr_.rfind("[ERROR] 重启失败: ", 0), 0u) << stderr_;
}

TEST(ReplaceExecutable, ReplacesTheTargetOfALink) {
    TempDir dir;
    writeFile(dir.path() / "corvani-1.0.1", kOldExecutable);
    fs::create_symlink("corvani-1.0.1", dir.path() / "corvani");
    QString error;
    ASSERT_TRUE(replaceExecutable(QString::fromStdString((dir.path() / "corvani").string()), "new image", &error))
        << error.toStdString();
    EXPECT_TRUE(fs::is_symlink(dir.path() / "corvani"));
    EXPECT_EQ(readFile(dir.path() / "corvani-1.0.1"), "new image");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ReplaceExecutable, KeepsThePermissionsOfTheInstalledProgram) {
    // An install for one group of users stays one; set-id bits are never carried over.
    const std::pair<fs::perms, fs::perms> cases[] = {
        {fs::perms(0755), fs::perms(0755)},
        {fs::perms(0750), fs::perms(0750)},
        {fs::perms(0700), fs::perms(0700)},
        {fs::perms(04755), fs::perms(0755)},
    };
    for (const auto& [installed, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(installed));
        TempDir dir;
        const fs::path target = dir.path() / "corvani";
        writeFile(target, kOldExecutable);
        fs::permissions(target, installed);
        QString error;
        ASSERT_TRUE(replaceExecutable(QString::fromStdString(target.string()), "new image", &error))
            << error.toStdString();
        EXPECT_EQ(readFile(target), "new image");
        EXPECT_EQ(fs::status(target).permissions() & (fs::perms::all | fs::perms::set_uid | fs::perms::set_gid), expected);
    }
}

TEST(ReplaceExecutable, RemovesItsTemporaryFileWhenTheRenameFails) {
    TempDir dir;
    const fs::path target = dir.path() / "corvani";
    fs::create_directory(target);  // a folder cannot be renamed over
    writeFile(target / "keep", "kept");
    QString error;
    EXPECT_FALSE(replaceExecutable(QString::fromStdString(target.string()), "new image", &error));
    EXPECT_NE(error.indexOf(QStringLiteral("rename")), -1) << error.toStdString();
    EXPECT_EQ(readFile(target / "keep"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RemoveLeftoverPackages, RemovesOnlyTheProgramsUnlockedTemporaryFiles) {
    TempDir dir;
    const fs::path target = dir.path() / "corvani";
    writeFile(target, kOldExecutable);
    writeFile(dir.path() / ".corvani.update-killed", "half a package");
    writeFile(dir.path() / ".corvani.update-running", "a package being written");
    writeFile(dir.path() / ".other.update-abc", "another program's");
    writeFile(dir.path() / "corvani.update-abc", "not hidden, not ours");
    fs::create_symlink(target, dir.path() / ".corvani.update-link");
    // Another instance installing right now holds its file's lock.
    const int running = ::open((dir.path() / ".corvani.update-running").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    const QStringList removed = removeLeftoverPackages(QString::fromStdString(target.string()));
    EXPECT_EQ(removed, QStringList{QString::fromStdString((dir.path() / ".corvani.update-killed").string())});
    for (const char* name : {"corvani", ".corvani.update-running", ".other.update-abc", "corvani.update-abc"})
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".corvani.update-link"));
    EXPECT_EQ(readFile(target), kOldExecutable);

    // Once that install has ended without renaming its file, the next start removes it.
    ::close(running);
    EXPECT_EQ(removeLeftoverPackages(QString::fromStdString(target.string())).size(), 1);
    EXPECT_FALSE(fs::exists(dir.path() / ".corvani.update-running"));
}

// Where the file system has no unnamed files, the package's file has a name for a moment before it
// is locked: a start that cleans up just then takes that file away, and the install goes on in a new
// one that no later clean-up touches.
TEST(RemoveLeftoverPackages, NeverTakesAPackageFileOnceItsInstallHasLockedIt) {
    TempDir dir;
    const fs::path target = dir.path() / "corvani";
    writeFile(target, kOldExecutable);
    const QString program = QString::fromStdString(target.string());
    QByteArray first;
    QStringList removedMeanwhile;
    QByteArray path;
    const int fd = createLockedTemporary(QByteArray((dir.path() / ".corvani.update-XXXXXX").c_str()), &path,
                                         [&](const QByteArray& named) {
                                             if (!first.isEmpty()) return;
                                             first = named;
                                             removedMeanwhile = removeLeftoverPackages(program);
                                         });
    ASSERT_GE(fd, 0);
    EXPECT_EQ(removedMeanwhile, QStringList{QString::fromLocal8Bit(first)});
    EXPECT_NE(path, first);
    EXPECT_TRUE(removeLeftoverPackages(program).isEmpty());
    EXPECT_TRUE(fs::exists(path.constData()));
    ::close(fd);
    EXPECT_EQ(removeLeftoverPackages(program).size(), 1);
}

TEST(UpdaterRestart, ReplacesTheProcessImageWithTheOriginalArguments) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    UpdaterSettings s;
    s.executablePath = QStringLiteral("/bin/sh");
    s.restartArguments = {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo restarted \"$0\" >&2; exit 7")};
    EXPECT_EXIT(Updater::restartProcess(s), ::testing::ExitedWithCode(7), "restarted sh");

    s.executablePath = QStringLiteral("/nonexistent/corvani");
    EXPECT_NE(Updater::restartProcess(s).indexOf(QStringLiteral("/nonexistent/corvani")), -1);
}

}  // namespace
}  // namespace corvani

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
