// Downloads never overwrite a file and never leave the download folder.
#include "app/download_saver.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvani {
namespace {

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(DownloadName, PicksTheFirstFreeName) {
    QTemporaryDir dir;
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "eeg.edf"), "eeg.edf");
    touch(dir.filePath("eeg.edf"));
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "eeg.edf"), "eeg (1).edf");
    touch(dir.filePath("eeg (1).edf"));
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "eeg.edf"), "eeg (2).edf");
    touch(dir.filePath("notes"));
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "notes"), "notes (1)");
}

TEST(DownloadName, SkipsNamesOfDownloadsStillBeingWritten) {
    // Two saves in quick succession: the first file is not on disk yet, but its name is taken.
    QTemporaryDir dir;
    const QSet<QString> inFlight{dir.filePath("report.pdf"), dir.filePath("report (1).pdf")};
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "report.pdf", inFlight), "report (2).pdf");
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "other.pdf", inFlight), "other.pdf");
}

TEST(DownloadName, ServerNamesCannotEscapeTheFolder) {
    QTemporaryDir dir;
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), "../../etc/passwd"), "passwd");
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), ".."), "download");
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), ""), "download");
}

}  // namespace
}  // namespace corvani
