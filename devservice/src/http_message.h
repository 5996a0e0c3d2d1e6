// The service's view of one HTTP request and its answer, independent of how they travel.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

namespace corvani::dev {

struct HttpRequest {
    QByteArray method;                    // as sent, upper case expected ("GET", "HEAD", ...)
    QByteArray target;                    // the raw request target
    QByteArray path;                      // percent-decoded path (UTF-8 bytes)
    QByteArray query;                     // raw query string, without '?'
    QHash<QByteArray, QByteArray> headers;  // lower-case names; repeated headers joined by ", "
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray& lowerCaseName) const { return headers.value(lowerCaseName); }
    // Query parameters: pairs split at '&' and the first '=', names and values percent-decoded
    // (a '+' stays a '+'). The first occurrence of a name wins.
    QHash<QString, QString> queryItems() const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 contentLength = -1;  // for HEAD answers without a body: the length a GET would have
    bool close = false;         // close the connection after this answer
    bool drop = false;          // end the connection without any answer (a test's fault)

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& type = "text/plain; charset=utf-8");
    // A refusal by the HTTP layer itself (bad framing, limits): the API's JSON envelope with the
    // HTTP status as its code, and the connection closed afterwards.
    static HttpResponse protocolError(int status, const QString& msg);
};

QByteArray reasonPhrase(int status);

}  // namespace corvani::dev
