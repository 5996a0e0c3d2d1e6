#include "app/download_saver.h"

#include "app/file_error_text.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvani {
namespace {

// Paths of downloads still being written, over every profile: a second save started before the
// first file is complete must not choose the same name. UI thread only.
QSet<QString>& inFlight() {
    static QSet<QString> paths;
    return paths;
}

QString downloadFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    QDir().mkpath(folder);
    return folder;
}

// Writes `content` into a file that must not exist yet; on failure removes what was written and
// returns the system error number.
int writeNewFile(const QString& path, const QByteArray& content) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    qsizetype done = 0;
    int error = 0;
    while (done < content.size()) {
        const ssize_t count = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        done += count;
    }
    // Some file systems report a full disk only when the data reaches it.
    if (!error && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (error) ::unlink(name.constData());
    return error;
}

}  // namespace

DownloadSaver::DownloadSaver(QWebEngineProfile* profile) : QObject(profile) {
    connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadSaver::save);
}

QString DownloadSaver::freeFileName(const QString& folder, const QString& suggested, const QSet<QString>& taken) {
    QString name = QFileInfo(suggested).fileName();  // never a path from the server
    if (name.isEmpty() || name == "." || name == "..") name = QStringLiteral("download");
    const QDir dir(folder);
    const auto isFree = [&](const QString& candidate) {
        return !dir.exists(candidate) && !taken.contains(dir.absoluteFilePath(candidate));
    };
    if (isFree(name)) return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (isFree(candidate)) return candidate;
    }
}

QString DownloadSaver::saveFile(const QString& suggested, const QByteArray& content, QString* error) {
    const QString folder = downloadFolder();
    const QString path = QDir(folder).absoluteFilePath(freeFileName(folder, suggested, inFlight()));
    // O_EXCL: a file that appeared meanwhile is never written over.
    if (const int failure = writeNewFile(path, content)) {
        *error = fileErrorText(failure);
        return {};
    }
    return path;
}

void DownloadSaver::save(QWebEngineDownloadRequest* download) {
    const QString folder = downloadFolder();
    const QString name = freeFileName(folder, download->downloadFileName(), inFlight());
    const QString path = QDir(folder).absoluteFilePath(name);
    inFlight().insert(path);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, path] {
        finished(download, path);
    });
    connect(download, &QObject::destroyed, this, [path] { inFlight().remove(path); });
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(name);
    download->accept();
}

void DownloadSaver::finished(QWebEngineDownloadRequest* download, const QString& path) {
    if (!inFlight().remove(path)) return;  // told once
    const auto state = download->state();
    if (state == QWebEngineDownloadRequest::DownloadCompleted) return;
    const auto interruption = download->interruptReason();
    const QString reason = state == QWebEngineDownloadRequest::DownloadCancelled &&
                                   interruption == QWebEngineDownloadRequest::NoReason
                               ? downloadErrorText(QWebEngineDownloadRequest::UserCanceled)
                               : downloadErrorText(interruption);
    // The engine keeps what it wrote so far (to resume it); nothing of a failed save may stay. The
    // name was free when the download began, so whatever is under it or its partial names is ours.
    if (state == QWebEngineDownloadRequest::DownloadInterrupted) download->cancel();
    for (const QString& leftover : {path, path + QStringLiteral(".download"), path + QStringLiteral(".crdownload")})
        if (QFileInfo::exists(leftover)) QFile::remove(leftover);
    const QString name = QFileInfo(path).fileName();
    log::error("文件下载失败", (name + QStringLiteral(": ") + reason).toStdString());
    emit failed(name, reason);
}

}  // namespace corvani
