#pragma once
// Saves downloads to the user's download folder under a name that never overwrites a file. A
// download that does not complete (no room, no permission, cancelled, the network gone) leaves no
// file behind under any name, frees its name for the next save, writes an "[ERROR]" line and is
// announced with failed().
#include <QObject>
#include <QSet>
#include <QString>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace corvani {

class DownloadSaver : public QObject {
    Q_OBJECT
public:
    explicit DownloadSaver(QWebEngineProfile* profile);

    // "report.pdf" → "report.pdf", "report (1).pdf", "report (2).pdf", … whichever is free: not on
    // disk and not among `taken` (absolute paths of downloads still being written).
    static QString freeFileName(const QString& folder, const QString& suggested, const QSet<QString>& taken = {});

    // Writes a document the host fetched itself into the download folder, under a free name
    // (`suggested` or the next numbered one). Returns the path, or nothing with the cause in Chinese
    // in `error`; a failed write leaves no file.
    static QString saveFile(const QString& suggested, const QByteArray& content, QString* error);

signals:
    // A download ended without its file: the name it was to have and the cause in Chinese.
    void failed(const QString& fileName, const QString& reason);

private:
    void save(QWebEngineDownloadRequest* download);
    void finished(QWebEngineDownloadRequest* download, const QString& path);
};

}  // namespace corvani
