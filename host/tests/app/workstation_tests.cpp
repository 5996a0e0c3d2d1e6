// The host on an imperfect workstation, below the engine: one console per user (hand-over, a lock
// left by a killed console), the room rule for caches, the causes of failed writes in Chinese, and
// a save into a full download folder (a small tmpfs, mounted as root).
#include "app/cache_room.h"
#include "app/download_saver.h"
#include "app/engine_switches.h"
#include "app/file_error_text.h"
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvani {
namespace {

// Each test gets a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        previous_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous_); }

    QTemporaryDir runtime_;
    QByteArray previous_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverToTheFirst) {
    SingleInstance first(QStringLiteral("org.corvani.test"));
    QString detail;
    ASSERT_EQ(first.claim(&detail), SingleInstance::Outcome::First) << detail.toStdString();
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    // The second start blocks while it waits for the answer: it runs beside this event loop.
    auto second = std::async(std::launch::async, [] {
        SingleInstance later(QStringLiteral("org.corvani.test"));
        QString reason;
        return later.claim(&reason);
    });
    QElapsedTimer waited;
    waited.start();
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_EQ(second.get(), SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledConsoleDoesNotStopTheNextStart) {
    const QString lockPath = runtime_.filePath(QStringLiteral("org.corvani.test.lock"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        ::_exit(lock.tryLock(0) ? 0 : 1);  // ends without unlocking, as a killed console does
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFile::exists(lockPath));

    SingleInstance next(QStringLiteral("org.corvani.test"));
    QString detail;
    EXPECT_EQ(next.claim(&detail), SingleInstance::Outcome::First) << detail.toStdString();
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
