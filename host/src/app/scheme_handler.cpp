#include "app/scheme_handler.h"

#include "app/embedded_assets.h"
#include "app/host_config.h"
#include "core/asset_path.h"
#include "core/content_security_policy.h"
#include "core/content_type.h"
#include "core/html_head.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace corvani {
namespace {

constexpr char kPrintPrefix[] = "/__print__/";
constexpr char kNoncePlaceholder[] = "__CORVANI_STYLE_NONCE__";

QByteArray randomNonce() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return bytes.toBase64();
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& contentType, const QByteArray& body) {
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(contentType, buffer);
}

}  // namespace

void AppSchemeHandler::registerScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl AppSchemeHandler::originUrl(const QString& path) {
    QUrl url;
    url.setScheme(kScheme);
    url.setHost(kHost);
    url.setPath(path);
    return url;
}

bool AppSchemeHandler::isOwnOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost);
}

AppSchemeHandler::AppSchemeHandler(const HostConfig& config, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), config_(config) {}

QUrl AppSchemeHandler::publishPrintDocument(const QByteArray& html) {
    QMutexLocker locker(&printLock_);
    const QString path = QString::fromLatin1(kPrintPrefix) + QString::number(nextPrintId_++) + ".html";
    printDocuments_.insert(path, html);
    return originUrl(path);
}

void AppSchemeHandler::withdrawPrintDocument(const QUrl& url) {
    QMutexLocker locker(&printLock_);
    printDocuments_.remove(url.path());
}

QByteArray AppSchemeHandler::withPolicy(QByteArray html, const QStringList& inlineHashes) const {
    PolicySources sources;
    sources.serviceOrigin = config_.serviceOrigin.toStdString();
    sources.updateOrigin = config_.updateOrigin.toStdString();
    for (const auto& hash : EmbeddedAssets::injectedScriptHashes() + inlineHashes)
        sources.scriptHashes.push_back(hash.toStdString());
    // Every page the host serves or prints is UTF-8 (a print document may not say so);
    // the elements go inside the head, after the doctype (standards mode) and before any script
    // (covered by the policy).
    const bool declaresCharset = html.left(1024).toLower().contains("charset");
    const std::string elements = std::string(declaresCharset ? "" : "<meta charset=\"utf-8\">") +
                                 "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                 contentSecurityPolicy(sources) + "\">";
    html = QByteArray::fromStdString(withHeadElements(std::string_view(html.constData(), size_t(html.size())), elements));
    html.replace(kNoncePlaceholder, randomNonce());
    return html;
}

QString AppSchemeHandler::overrideFile(const QString& path) const {
    // Test variants may serve the web client from a folder (built for their own service port); the
    // splash page always comes from the program. Nothing outside the folder is ever read.
    if (config_.webRootOverride.isEmpty() || path == QLatin1String("/splash.html")) return {};
    const QString root = QDir::cleanPath(config_.webRootOverride);
    const QString file = QDir::cleanPath(root + path);
    return file.startsWith(root + '/') ? file : QString();
}

bool AppSchemeHandler::hasAsset(const QString& path) const {
    if (config_.webRootOverride.isEmpty() || path == QLatin1String("/splash.html")) return EmbeddedAssets::contains(path);
    const QString file = overrideFile(path);
    return !file.isEmpty() && QFileInfo(file).isFile();
}

std::optional<QByteArray> AppSchemeHandler::readAsset(const QString& path) const {
    if (config_.webRootOverride.isEmpty() || path == QLatin1String("/splash.html")) return EmbeddedAssets::read(path);
    QFile file(overrideFile(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kHost) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString requested = url.path();

    if (requested.startsWith(QLatin1String(kPrintPrefix))) {
        QMutexLocker locker(&printLock_);
        const auto it = printDocuments_.constFind(requested);
        if (it == printDocuments_.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        reply(job, "text/html", withPolicy(*it, {}));
        return;
    }

    const auto path = resolveAssetPath(requested.toStdString(), [this](std::string_view candidate) {
        return hasAsset(QString::fromUtf8(candidate.data(), qsizetype(candidate.size())));
    });
    const QString resolved = path ? QString::fromStdString(*path) : QString();
    const auto body = path ? readAsset(resolved) : std::nullopt;
    if (!body) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const std::string_view typeName = contentTypeForPath(*path);
    const QByteArray type(typeName.data(), qsizetype(typeName.size()));
    if (type == "text/html") reply(job, type, withPolicy(*body, EmbeddedAssets::inlineScriptHashes(resolved)));
    else reply(job, type, *body);
}

}  // namespace corvani
