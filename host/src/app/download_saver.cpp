#include "app/download_saver.h"

#include "app/file_error_text.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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

// The engine's downloads under way by id, with the path each writes to and the latest request the
// engine made for it. UI thread only.
struct Reserved {
    QString path;
    const QWebEngineDownloadRequest* request;
};
QHash<quint32, Reserved>& inFlightIds() {
    static QHash<quint32, Reserved> ids;
    return ids;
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
    QString path;
    // The engine resumes a download cut off by the network by itself, and asks for it again under
    // the same id: it keeps the name it has, rather than taking a new one each time.
    auto& ids = inFlightIds();
    if (const auto known = ids.constFind(download->id()); known != ids.constEnd()) {
        path = known->path;
    } else {
        path = QDir(folder).absoluteFilePath(freeFileName(folder, download->downloadFileName(), inFlight()));
        inFlight().insert(path);
    }
    ids.insert(download->id(), {path, download});
    // An interrupted download is not "finished" for the engine (it could be resumed), so the end is
    // taken from the state: completed, cancelled or interrupted.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, download, path](QWebEngineDownloadRequest::DownloadState state) {
                if (state != QWebEngineDownloadRequest::DownloadRequested &&
                    state != QWebEngineDownloadRequest::DownloadInProgress)
                    finished(download, path);
            });
    const quint32 id = download->id();
    connect(download, &QObject::destroyed, this, [id, download, path] {
        auto& ids = inFlightIds();
        if (const auto known = ids.constFind(id); known != ids.constEnd() && known->request == download) {
            ids.remove(id);
            inFlight().remove(path);
        }
    });
    download->setDownloadDirectory(QFileInfo(path).absolutePath());
    download->setDownloadFileName(QFileInfo(path).fileName());
    download->accept();
}

void DownloadSaver::finished(QWebEngineDownloadRequest* download, const QString& path) {
    if (!inFlight().remove(path)) return;  // told once
    inFlightIds().remove(download->id());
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
    // The name comes from the service and may name a patient: the log file keeps only its kind.
    log::error("文件下载失败", log::personal(name.toStdString()) + ": " + reason.toStdString());
    emit failed(name, reason);
}

}  // namespace corvani
