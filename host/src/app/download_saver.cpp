#include "app/download_saver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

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
    QFile file(path);
    // NewOnly: a file that appeared meanwhile is never written over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != content.size() || !file.flush()) {
        *error = file.errorString();
        if (file.isOpen()) file.remove();
        return {};
    }
    return path;
}

void DownloadSaver::save(QWebEngineDownloadRequest* download) {
    const QString folder = downloadFolder();
    const QString name = freeFileName(folder, download->downloadFileName(), inFlight());
    const QString path = QDir(folder).absoluteFilePath(name);
    inFlight().insert(path);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [path] { inFlight().remove(path); });
    connect(download, &QObject::destroyed, this, [path] { inFlight().remove(path); });
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(name);
    download->accept();
}

}  // namespace corvani
