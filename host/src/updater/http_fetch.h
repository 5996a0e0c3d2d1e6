#pragma once
// One blocking HTTP GET on the calling thread, run by a local event loop, with an answer time-out,
// a stall time-out and a size limit, following redirects only between http and https addresses
// (never from https down to http). Plain http is refused, first address and redirects alike, unless
// its host is loopback.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace corvani {

struct FetchOptions {
    int answerTimeoutMs = 15000;  // from sending a request (or following a redirect) to its headers
    int stallTimeoutMs = 20000;   // between any two signs of progress once the answer has begun
    qint64 maxBytes = 0;          // body larger than this fails the fetch
    // Each received part of the body, with the announced Content-Length when there is one.
    std::function<void(const QByteArray& part, std::optional<qint64> total)> onPart;
};

struct FetchResult {
    bool complete = false;  // a whole response arrived (any status); otherwise see `error`
    int status = 0;         // HTTP status of the final response, 0 when none arrived
    QByteArray body;
    QString error;          // transport failure, time-out, size limit or short body
};

FetchResult httpGet(QNetworkAccessManager& network, const QUrl& url, const FetchOptions& options);

}  // namespace corvani
