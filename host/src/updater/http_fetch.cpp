/*
 * Fetches one HTTP resource into memory and holds the caller until the transfer ends. The first
 * address is checked before anything is sent. Signal handlers on the reply then do the work: one
 * decides on redirects, one reads status and announced length, one collects the body. They share
 * the result, the current address and a single watchdog timer, and a handler that gives up records
 * a reason and aborts, which ends the wait. The checks after the loop turn that shared state into
 * either an error or a complete result.
 */
#include "updater/http_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

#include "core/transport_rule.h"

namespace corvani {
namespace {

constexpr int kMaxRedirects = 10;

bool isHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Plain http only to loopback, judged on the host Qt itself will connect to.
bool plainHttpToRemote(const QUrl& url) {
    return url.scheme().toLower() == QLatin1String("http") && !isLoopbackHost(url.host().toStdString());
}

}  // namespace

FetchResult httpGet(QNetworkAccessManager& network, const QUrl& url, const FetchOptions& options) {
    FetchResult result;
    if (!url.isValid() || !isHttpScheme(url) || url.host().isEmpty()) {
        result.error = QStringLiteral("not an http(s) address: %1").arg(url.toString());
        return result;
    }
    if (plainHttpToRemote(url)) {
        result.error = QStringLiteral("refused plain http to a host that is not loopback: %1").arg(url.toString());
        return result;
    }

    QNetworkRequest request(url);
    // Under this policy Qt holds a redirect until redirectAllowed is emitted, so the handler below
    // judges the target before any request goes to it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes must arrive exactly as signed and counted against Content-Length: no transparent
    // decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Cache-Control", "no-cache");

    // Deleted directly once the local loop has returned: this thread may run no loop afterwards
    // that would carry out a deferred deletion.
    const std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QString abortReason;
    std::optional<qint64> total;
    QUrl currentUrl = url;
    bool answerBegun = false;

    // The first reason wins. It is stored before abort(), because abort() makes the reply finish,
    // and the code after the loop needs the reason to tell this from an ordinary network error.
    auto abortWith = [&](const QString& reason) {
        if (abortReason.isEmpty()) abortReason = reason;
        reply->abort();
    };
    // Restarting the single-shot timer measures the stall from the latest sign of progress, so a
    // long download may run for any time as long as data keeps coming.
    auto answered = [&]() {
        answerBegun = true;
        watchdog.start(options.stallTimeoutMs);
    };

    QObject::connect(&watchdog, &QTimer::timeout, reply.get(), [&]() {
        abortWith(answerBegun
                      ? QStringLiteral("transfer from %1 stalled for %2 ms").arg(currentUrl.toString()).arg(options.stallTimeoutMs)
                      : QStringLiteral("no answer from %1 within %2 ms").arg(currentUrl.toString()).arg(options.answerTimeoutMs));
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& target) {
        if (!isHttpScheme(target)) {
            abortWith(QStringLiteral("refused redirect to %1").arg(target.toString()));
            return;
        }
        // currentUrl is the hop being left, not the first address, so https to https to http is
        // refused at the second step. This also refuses http on loopback, which the next check
        // alone would let pass.
        if (currentUrl.scheme().toLower() == QLatin1String("https") && target.scheme().toLower() == QLatin1String("http")) {
            abortWith(QStringLiteral("refused redirect from https to %1").arg(target.toString()));
            return;
        }
        if (plainHttpToRemote(target)) {
            abortWith(QStringLiteral("refused redirect to plain http on a host that is not loopback: %1").arg(target.toString()));
            return;
        }
        // Nothing of the redirect's own answer may carry over: a stale total would fail the length
        // check on the final body. The answer time-out starts afresh for the next hop.
        currentUrl = target;
        answerBegun = false;
        total.reset();
        result.body.clear();
        watchdog.start(options.answerTimeoutMs);
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&]() {
        answered();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) result.status = status.toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Without a Content-Length the total stays empty, which turns off the short-body check and
        // gives onPart no total.
        total = length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt;
        if (total && options.maxBytes > 0 && *total > options.maxBytes && result.status >= 200 && result.status < 300) {
            abortWith(QStringLiteral("announced length %1 exceeds the limit of %2 bytes").arg(*total).arg(options.maxBytes));
        }
    });
    auto takeAvailable = [&]() {
        const QByteArray part = reply->readAll();
        if (part.isEmpty()) return;
        // Checked before appending, so the body never outgrows a set limit: with a limit of 100
        // and 90 bytes held, a part of 10 is taken and one of 11 aborts. A limit of 0 means none.
        if (options.maxBytes > 0 && result.body.size() + part.size() > options.maxBytes) {
            abortWith(QStringLiteral("body exceeds the limit of %1 bytes").arg(options.maxBytes));
            return;
        }
        // Memory is reserved only for a length within a set limit; with no limit the announced
        // number is not relied on.
        if (result.body.isEmpty() && total && *total > 0 && *total <= options.maxBytes) result.body.reserve(*total);
        result.body.append(part);
        // Only the body of the final, successful answer is the caller's; redirects and errors are not.
        if (options.onPart && result.status >= 200 && result.status < 300) options.onPart(part, total);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&]() {
        answered();
        takeAvailable();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    watchdog.start(options.answerTimeoutMs);
    // A reply that has already finished would not signal again, and the loop would then never
    // quit.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    watchdog.stop();
    // Picks up bytes no readyRead handler took. This can itself exceed the limit and set
    // abortReason, so that is tested only afterwards.
    if (abortReason.isEmpty() && reply->bytesAvailable() > 0) takeAvailable();

    if (!abortReason.isEmpty()) {
        result.error = abortReason;
        return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) result.status = status.toInt();
    // A body shorter than announced is reported as such, whether or not Qt saw the connection drop.
    if (result.status >= 200 && result.status < 300 && total && result.body.size() != *total) {
        result.error = QStringLiteral("received %1 of %2 announced bytes from %3")
                           .arg(result.body.size())
                           .arg(*total)
                           .arg(currentUrl.toString());
        return result;
    }
    // Qt flags 4xx/5xx answers as errors too; those are whole responses whose status speaks for itself.
    if (reply->error() != QNetworkReply::NoError && result.status < 400) {
        result.error = QStringLiteral("request to %1 failed: %2").arg(currentUrl.toString(), reply->errorString());
        return result;
    }
    if (result.status == 0) {
        result.error = QStringLiteral("no HTTP answer from %1").arg(currentUrl.toString());
        return result;
    }
    // Complete does not mean successful: a 404 gets here with its body, so callers must check the
    // status themselves.
    result.complete = true;
    return result;
}

}  // namespace corvani
