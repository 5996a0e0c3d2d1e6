#include "updater/updater.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>

#include <span>
#include <string>

#include "core/program_version.h"
#include "core/semver.h"
#include "core/update_manifest.h"
#include "updater/http_fetch.h"
#include "updater/package_install.h"

namespace corvani {
namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

std::span<const std::uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

std::unique_ptr<Updater> Updater::create(const UpdaterSettings& settings, QString* error) {
    const QUrl endpoint(settings.endpoint, QUrl::StrictMode);
    const QString scheme = endpoint.scheme().toLower();
    if (settings.endpoint.trimmed().isEmpty()) {
        *error = QStringLiteral("no update endpoint configured");
        return nullptr;
    }
    if (!endpoint.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        endpoint.host().isEmpty()) {
        *error = QStringLiteral("update endpoint is not an http(s) address: %1").arg(settings.endpoint);
        return nullptr;
    }
    std::string keyError;
    const auto key = MinisignPublicKey::fromBase64(settings.publicKeyBase64.toStdString(), &keyError);
    if (!key) {
        *error = QStringLiteral("unusable update public key: %1").arg(fromStd(keyError));
        return nullptr;
    }
    if (!SemVer::parse(settings.currentVersion.toStdString())) {
        *error = QStringLiteral("current version \"%1\" is not a semantic version").arg(settings.currentVersion);
        return nullptr;
    }
    if (settings.executablePath.isEmpty()) {
        *error = QStringLiteral("no executable path configured");
        return nullptr;
    }
    if (settings.answerTimeoutMs <= 0 || settings.stallTimeoutMs <= 0 || settings.maxPackageBytes <= 0) {
        *error = QStringLiteral("update time-outs and package limit must be positive");
        return nullptr;
    }
    return std::unique_ptr<Updater>(new Updater(settings, *key));
}

Updater::Updater(const UpdaterSettings& settings, const MinisignPublicKey& key)
    : settings_(settings), key_(key), network_(std::make_unique<QNetworkAccessManager>()) {}

Updater::~Updater() {
    network_.reset();
    // The network module hands some of its objects to deleteLater(); this thread may never run an event
    // loop again to carry that out, so do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

UpdateCheckResult Updater::check() {
    UpdateCheckResult result;
    FetchOptions options;
    options.answerTimeoutMs = settings_.answerTimeoutMs;
    options.stallTimeoutMs = settings_.stallTimeoutMs;
    options.maxBytes = kMaxManifestBytes;
    const FetchResult fetched = httpGet(*network_, QUrl(settings_.endpoint), options);
    if (!fetched.complete) {
        result.error = fetched.error;
        return result;
    }

    const UpdateCheckDecision decision =
        decideUpdateCheck(fetched.status, std::string_view(fetched.body.constData(), fetched.body.size()),
                          settings_.currentVersion.toStdString());
    switch (decision.kind) {
    case UpdateCheckDecision::Kind::NoUpdate:
        result.kind = UpdateCheckResult::Kind::NoUpdate;
        break;
    case UpdateCheckDecision::Kind::Update:
        result.kind = UpdateCheckResult::Kind::Update;
        result.update.version = fromStd(decision.update.version);
        result.update.notes = fromStd(decision.update.notes);
        result.update.pubDate = fromStd(decision.update.pubDate);
        result.update.url = QUrl(fromStd(decision.update.url));
        result.update.signature = fromStd(decision.update.signature);
        break;
    case UpdateCheckDecision::Kind::Failed:
        result.error = fromStd(decision.error);
        break;
    }
    return result;
}

bool Updater::downloadAndInstall(const AvailableUpdate& update, const ChunkCallback& onChunk,
                                 const FinishCallback& onFinish, QString* error) {
    // A prehashed signature lets the package be hashed part by part while it arrives. A signature that
    // cannot be read still lets the download run its course; it fails at verification like any other.
    std::string signatureError;
    const auto signature = MinisignSignature::fromBase64(update.signature.toStdString(), &signatureError);
    std::optional<MinisignPrehash> prehash;
    if (signature && signature->prehashed) prehash.emplace();

    // A program its user cannot replace (a system-wide install) fails before the download, not after
    // every start's full transfer.
    if (!canReplaceExecutable(settings_.executablePath, error)) return false;

    FetchOptions options;
    options.answerTimeoutMs = settings_.answerTimeoutMs;
    options.stallTimeoutMs = settings_.stallTimeoutMs;
    options.maxBytes = settings_.maxPackageBytes;
    options.onPart = [&](const QByteArray& part, std::optional<qint64> total) {
        if (prehash) prehash->update(asBytes(part));
        if (onChunk) onChunk(part.size(), total);
    };
    const FetchResult fetched = httpGet(*network_, update.url, options);
    if (!fetched.complete) {
        *error = QStringLiteral("package download failed: %1").arg(fetched.error);
        return false;
    }
    if (fetched.status < 200 || fetched.status > 299) {
        *error = QStringLiteral("package download answered HTTP status %1").arg(fetched.status);
        return false;
    }
    if (onFinish) onFinish();

    const bool verified = signature && (prehash ? minisignVerifyDigest(key_, *signature, prehash->finish(), &signatureError)
                                                : minisignVerify(key_, *signature, asBytes(fetched.body), &signatureError));
    if (!verified) {
        *error = QStringLiteral("package signature rejected: %1").arg(fromStd(signatureError));
        return false;
    }
    // A signature proves who built the package, not which version it is: whoever controls the
    // manifest could otherwise send the console back to any older signed build.
    std::string versionError;
    if (!acceptPackageVersion(asBytes(fetched.body), update.version.toStdString(), settings_.currentVersion.toStdString(),
                              &versionError)) {
        *error = QStringLiteral("package version refused: %1").arg(fromStd(versionError));
        return false;
    }
    return replaceExecutable(settings_.executablePath, fetched.body, error);
}

QString Updater::restartProcess(const UpdaterSettings& settings) {
    return execExecutable(settings.executablePath, settings.restartArguments);
}

}  // namespace corvani
