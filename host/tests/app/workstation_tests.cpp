// The host on an imperfect workstation, below the engine: one console per user (hand-over, starts at
// the same moment, a lock left by a killed console, a console that does not answer, no runtime
// folder), the room rule for caches, the causes of failed writes in Chinese, and
// a save into a full download folder (a small tmpfs, mounted as root).
#include "app/cache_room.h"
#include "app/download_saver.h"
#include "app/engine_switches.h"
#include "app/file_error_text.h"
#include "app/instance_lock.h"
#include "app/single_instance.h"
#include "app/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvani {
namespace {

// Each test gets a folder of its own for the lock and the socket.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    // Runs `claim` beside this thread's event loop (a console answering runs on it) until it ends.
    static SingleInstance::Outcome claimBesideEventLoop(std::function<SingleInstance::Outcome()> claim) {
        auto later = std::async(std::launch::async, std::move(claim));
        QElapsedTimer waited;
        waited.start();
        while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(later.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
        return later.get();
    }

    QString path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder_;
    const QString name_ = QStringLiteral("org.corvani.test");
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverToTheFirst) {
    SingleInstance first(folder_.path(), name_);
    QString detail;
    ASSERT_EQ(first.claim(&detail), SingleInstance::Outcome::First) << detail.toStdString();
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    const auto outcome = claimBesideEventLoop([this] {
        SingleInstance later(folder_.path(), name_);
        QString reason;
        return later.claim(&reason);
    });
    EXPECT_EQ(outcome, SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(activations, 1);
}

// Of any number of starts at once, exactly one holds the lock: nothing is ever taken away from a holder.
TEST_F(SingleInstanceTest, StartsAtTheSameMomentTakeTheLockOnce) {
    for (int round = 0; round < 20; ++round) {
        const QString lockPath = path("race.lock");
        std::promise<void> go;
        std::shared_future<void> started(go.get_future());
        std::vector<std::future<InstanceLock::State>> starts;
        std::vector<std::unique_ptr<InstanceLock>> locks;
        for (int i = 0; i < 10; ++i) locks.push_back(std::make_unique<InstanceLock>(lockPath));
        for (auto& lock : locks)
            starts.push_back(std::async(std::launch::async, [started, lock = lock.get()] {
                started.wait();
                QString error;
                return lock->tryLock(&error);
            }));
        go.set_value();
        int taken = 0;
        for (auto& start : starts) {
            const auto state = start.get();
            EXPECT_NE(state, InstanceLock::State::Failed);
            taken += state == InstanceLock::State::Taken;
        }
        ASSERT_EQ(taken, 1) << "round " << round;
        ASSERT_TRUE(QFile::exists(lockPath));
    }
}

// Another start has just opened the lock file and not yet locked it: this start takes the lock on
// that very file, so the other one finds it held (a lock file taken away and made anew would let
// both run).
TEST_F(SingleInstanceTest, ALockFileAnotherStartHasJustOpenedIsNeverTakenAway) {
    const QByteArray lockPath = QFile::encodeName(path("org.corvani.test.lock"));
    const int other = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    SingleInstance first(folder_.path(), name_);
    QString detail;
    ASSERT_EQ(first.claim(&detail), SingleInstance::Outcome::First) << detail.toStdString();
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledConsoleOrAnEarlierVersionDoesNotStopTheNextStart) {
    const QString lockPath = path("org.corvani.test.lock");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock(lockPath);
        QString error;
        ::_exit(lock.tryLock(&error) == InstanceLock::State::Taken ? 0 : 1);  // ends without unlocking
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFile::exists(lockPath));
    // An earlier version's lock file names its process; a socket file of a console that was killed.
    {
        QFile earlier(lockPath);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("4242\ncorvani\nstation\n");
    }
    QFile(path("org.corvani.test.socket")).open(QIODevice::WriteOnly);

    SingleInstance next(folder_.path(), name_);
    QString detail;
    EXPECT_EQ(next.claim(&detail), SingleInstance::Outcome::First) << detail.toStdString();
}

// A console holds the lock and answers its socket in one of these ways.
TEST_F(SingleInstanceTest, AConsoleThatDoesNotAnswerIsToldApartFromOneThatHandsOver) {
    const struct {
        const char* answer;
        SingleInstance::Outcome outcome;
    } cases[] = {
        {"", SingleInstance::Outcome::Unreachable},          // stopped or hung as a whole
        {"alive\n", SingleInstance::Outcome::Unreachable},   // alive, but its window never comes forward
        {"alive\nok\n", SingleInstance::Outcome::HandedOver},
        {"ok\n", SingleInstance::Outcome::HandedOver},       // an earlier version answers "ok" alone
    };
    for (const auto& c : cases) {
        InstanceLock holder(path("org.corvani.test.lock"));
        QString error;
        ASSERT_EQ(holder.tryLock(&error), InstanceLock::State::Taken);
        QLocalServer server;
        QLocalServer::removeServer(path("org.corvani.test.socket"));
        ASSERT_TRUE(server.listen(path("org.corvani.test.socket")));
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* peer = server.nextPendingConnection()) {
                peers.emplace_back(peer);
                QObject::connect(peer, &QLocalSocket::readyRead, [peer, answer = QByteArray(c.answer)] {
                    if (peer->readAll() == "activate\n") peer->write(answer);
                });
            }
        });
        QElapsedTimer took;
        took.start();
        const auto outcome = claimBesideEventLoop([this] {
            SingleInstance later(folder_.path(), name_, SingleInstance::Limits{300, 300});
            QString reason;
            const auto result = later.claim(&reason);
            if (result == SingleInstance::Outcome::Unreachable) {
                EXPECT_FALSE(reason.isEmpty());
            }
            return result;
        });
        EXPECT_EQ(outcome, c.outcome) << "answer " << c.answer;
        EXPECT_LT(took.elapsed(), 5000) << "answer " << c.answer;
    }
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheLockIsInThePrivateDataFolder) {
    QTemporaryDir home;
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", folder_.path().toLocal8Bit());
    const QString runtime = userFolders::instance();
    qunsetenv("XDG_RUNTIME_DIR");
    const QString withoutRuntime = userFolders::instance();
    const QString data = userFolders::data();
    // Made by an earlier version, open to other users.
    ASSERT_TRUE(QDir().mkpath(data));
    QFile::setPermissions(data, QFileDevice::Permissions(0x7755));
    EXPECT_TRUE(userFolders::makePrivate(withoutRuntime));
    const QFileDevice::Permissions mode = QFile::permissions(data);
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
    qputenv("XDG_DATA_HOME", previousData);

    EXPECT_EQ(QDir(runtime).canonicalPath().toStdString(), QDir(folder_.path()).canonicalPath().toStdString());
    EXPECT_EQ(withoutRuntime.toStdString(), data.toStdString());
    EXPECT_TRUE(data.startsWith(home.path())) << data.toStdString();
    EXPECT_EQ(mode & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(CacheRoom, CachesGoOffBelowTheMinimumOnly) {
    constexpr std::uint64_t MB = 1024 * 1024;
    EXPECT_TRUE(CacheRoom::tooLittle(0));
    EXPECT_TRUE(CacheRoom::tooLittle(64 * MB - 1));
    EXPECT_FALSE(CacheRoom::tooLittle(64 * MB));
    EXPECT_FALSE(CacheRoom::tooLittle(std::nullopt));  // unreadable: left as they are
}

TEST(FileErrorText, CausesInChinese) {
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "磁盘空间不足"}, {EDQUOT, "磁盘空间不足"}, {EACCES, "没有写入权限"}, {EPERM, "没有写入权限"},
        {EROFS, "文件夹是只读的"}, {ENOENT, "文件夹不存在"}, {EIO, "磁盘读写出错"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(fileErrorText(error), QString::fromUtf8(text)) << error;
    using R = QWebEngineDownloadRequest;
    EXPECT_EQ(downloadErrorText(R::FileNoSpace), QStringLiteral("磁盘空间不足"));
    EXPECT_EQ(downloadErrorText(R::FileAccessDenied), QStringLiteral("没有写入权限"));
    EXPECT_EQ(downloadErrorText(R::NetworkDisconnected), QStringLiteral("网络连接中断"));
    EXPECT_EQ(downloadErrorText(R::UserCanceled), QStringLiteral("下载已取消"));
    // A body shorter than announced (the engine names it by number only): the connection was cut.
    EXPECT_EQ(downloadErrorText(R::DownloadInterruptReason(38)), QStringLiteral("网络连接中断"));
    EXPECT_FALSE(fileErrorText(EBADF).contains(QStringLiteral("Unknown")));
}

// The report window's "保存" into a download folder without room: the cause in Chinese, no file.
TEST(DownloadSaver, ASaveIntoAFullFolderSaysWhyAndLeavesNoFile) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkpath(folder));
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    {
        std::ofstream filler(QFile::encodeName(folder + "/filler").toStdString(), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {}
    }
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QString error;
    const QString saved = DownloadSaver::saveFile(QStringLiteral("report.pdf"), QByteArray(256 * 1024, '%'), &error);
    qputenv("HOME", previousHome);
    const QStringList left = QDir(folder).entryList(QDir::Files);
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(error, QStringLiteral("磁盘空间不足"));
    EXPECT_EQ(left, QStringList{QStringLiteral("filler")});
}

TEST(EngineSwitches, AddedOnceAfterWhatIsThere) {
    EXPECT_EQ(engineSwitches::with("", "--no-unsandboxed-zygote"), QByteArray("--no-unsandboxed-zygote"));
    EXPECT_EQ(engineSwitches::with("--disable-gpu", "--no-unsandboxed-zygote"),
              QByteArray("--disable-gpu --no-unsandboxed-zygote"));
    EXPECT_EQ(engineSwitches::with("--a --no-unsandboxed-zygote", "--no-unsandboxed-zygote"),
              QByteArray("--a --no-unsandboxed-zygote"));
    // A longer switch that begins with the same letters is another switch; one with a value is the same.
    EXPECT_EQ(engineSwitches::with("--disable-gpu-shader-disk-cache", "--disable-gpu"),
              QByteArray("--disable-gpu-shader-disk-cache --disable-gpu"));
    EXPECT_EQ(engineSwitches::with("--lang=zh-CN", "--lang"), QByteArray("--lang=zh-CN"));
}

}  // namespace
}  // namespace corvani
