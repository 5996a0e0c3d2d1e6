#include "app/scheme_handler.h"

#include "app/embedded_assets.h"
#include "app/host_config.h"
#include "core/asset_path.h"
#include "core/content_security_policy.h"
#include "core/content_type.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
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
    const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                            QByteArray::fromStdString(contentSecurityPolicy(sources)) + "\">";

    // The policy must come before any script or style, so it goes right after <head>.
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    const auto match = head.match(QString::fromLatin1(html.left(4096)));
    if (match.hasMatch()) html.insert(match.capturedEnd(), meta);
    else html.prepend(meta);
    html.replace(kNoncePlaceholder, randomNonce());
    return html;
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
        // print-js writes the frame without a charset declaration; its text is always UTF-8.
        reply(job, "text/html", withPolicy("<meta charset=\"utf-8\">" + *it, {}));
        return;
    }

    const auto path = resolveAssetPath(requested.toStdString(), [](std::string_view candidate) {
        return EmbeddedAssets::contains(QString::fromUtf8(candidate.data(), qsizetype(candidate.size())));
    });
    const QString resolved = path ? QString::fromStdString(*path) : QString();
    const auto body = path ? EmbeddedAssets::read(resolved) : std::nullopt;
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
