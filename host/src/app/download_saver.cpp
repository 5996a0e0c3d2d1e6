#include "app/download_saver.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace corvani {

DownloadSaver::DownloadSaver(QWebEngineProfile* profile) : QObject(profile) {
    connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadSaver::save);
}

QString DownloadSaver::freeFileName(const QString& folder, const QString& suggested) {
    QString name = QFileInfo(suggested).fileName();  // never a path from the server
    if (name.isEmpty() || name == "." || name == "..") name = QStringLiteral("download");
    const QDir dir(folder);
    if (!dir.exists(name)) return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!dir.exists(candidate)) return candidate;
    }
}

void DownloadSaver::save(QWebEngineDownloadRequest* download) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    QDir().mkpath(folder);
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(freeFileName(folder, download->downloadFileName()));
    download->accept();
}

}  // namespace corvani
