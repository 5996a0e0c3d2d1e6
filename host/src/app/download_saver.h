#pragma once
// Saves downloads to the user's download folder under a name that never overwrites a file.
#include <QObject>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace corvani {

class DownloadSaver : public QObject {
    Q_OBJECT
public:
    explicit DownloadSaver(QWebEngineProfile* profile);

    // "report.pdf" → "report.pdf", "report (1).pdf", "report (2).pdf", … whichever is free.
    static QString freeFileName(const QString& folder, const QString& suggested);

private:
    void save(QWebEngineDownloadRequest* download);
};

}  // namespace corvani
