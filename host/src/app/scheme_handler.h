#pragma once
// Serves the host's own origin (app://localhost) from the embedded files, and the documents that
// the print service hands to an off-screen page.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace corvani {

struct HostConfig;

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static constexpr const char* kScheme = "app";
    static constexpr const char* kHost = "localhost";

    // Must run before the QApplication exists.
    static void registerScheme();
    static QUrl originUrl(const QString& path);
    static bool isOwnOrigin(const QUrl& url);

    AppSchemeHandler(const HostConfig& config, QObject* parent = nullptr);

    // A one-off HTML document for printing; served once below /__print__/.
    QUrl publishPrintDocument(const QByteArray& html);
    void withdrawPrintDocument(const QUrl& url);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QByteArray withPolicy(QByteArray html, const QStringList& inlineHashes) const;
    bool hasAsset(const QString& path) const;
    std::optional<QByteArray> readAsset(const QString& path) const;
    QString overrideFile(const QString& path) const;

    const HostConfig& config_;
    QMutex printLock_;
    QHash<QString, QByteArray> printDocuments_;
    quint64 nextPrintId_ = 1;
};

}  // namespace corvani
