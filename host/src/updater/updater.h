#pragma once
// The application updater: asks the update server for its manifest, downloads the package with
// progress callbacks, verifies its minisign signature and installs it over the running executable.
//
// Every call is blocking and made on one thread, the one that created the Updater; that thread needs
// no running event loop (each request runs a local one). A QCoreApplication must exist.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "core/minisign.h"

class QNetworkAccessManager;

namespace corvani {

struct UpdaterSettings {
    QString endpoint;              // full manifest URL
    QByteArray publicKeyBase64;    // Base64 of the two-line minisign public key file
    QString currentVersion;        // "1.0.1"
    QString executablePath;        // file replaced by the install
    QStringList restartArguments;  // argv to re-exec with (argv[0] first)
    int answerTimeoutMs = 15000;   // time allowed for a server to start answering
    int stallTimeoutMs = 20000;    // time allowed without any received byte
    int restartDelayMs = 3000;
    qint64 maxPackageBytes = 512LL * 1024 * 1024;  // the package is held in memory while it is checked
};

struct AvailableUpdate {
    QString version;
    QString notes;
    QString pubDate;
    QUrl url;
    QString signature;  // Base64 of the minisign signature file text
};

struct UpdateCheckResult {
    enum class Kind { NoUpdate, Update, Failed };
    Kind kind = Kind::Failed;
    AvailableUpdate update;  // for Kind::Update
    QString error;           // for Kind::Failed
};

class Updater {
public:
    // Called once per received part of the package: the part's length and, when the server announced
    // one, the package's total length.
    using ChunkCallback = std::function<void(qint64 partLength, std::optional<qint64> total)>;
    // Called once when the whole package has been received, before it is verified and installed.
    using FinishCallback = std::function<void()>;

    // Fails (nullptr and `error`) when the settings are unusable: no http(s) endpoint, a public key that
    // is not a minisign key, a current version that is not a semantic version, no executable path.
    static std::unique_ptr<Updater> create(const UpdaterSettings& settings, QString* error);
    ~Updater();

    UpdateCheckResult check();

    // Downloads, verifies and installs. The package must carry a valid signature and, in its version
    // note, exactly the version `update` announces, newer than the current one. On any failure
    // (transfer, short package, signature, version, file system) nothing is replaced and false is
    // returned with `error`.
    bool downloadAndInstall(const AvailableUpdate& update, const ChunkCallback& onChunk,
                            const FinishCallback& onFinish, QString* error);

    // Replaces the process image with the executable and the original arguments (same PID, same
    // standard streams). Returns only when that failed, with the reason.
    static QString restartProcess(const UpdaterSettings& settings);

private:
    Updater(const UpdaterSettings& settings, const MinisignPublicKey& key);

    UpdaterSettings settings_;
    MinisignPublicKey key_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace corvani
