/*
 * Implements the request and answer values: decoding a query string, looking up and replacing
 * answer headers regardless of case, and building ready-made answers. Nothing here does I/O or
 * keeps state outside the object at hand.
 */
#include "http_message.h"

namespace corvani::dev {

// For "a=1&b&a=2&c=x=y" the result is a = "1", b = "" and c = "x=y".
QHash<QString, QString> HttpRequest::queryItems() const
{
    QHash<QString, QString> items;
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        // Split before decoding, so an escaped %26 or %3D inside a value is not taken for a
        // separator.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray rawName = eq < 0 ? pair : pair.left(eq);
        const QByteArray rawValue = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(rawName));
        if (!items.contains(name))
            items.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(rawValue)));
    }
    return items;
}

// Replaces a header of the same name, keeping its place and first spelling, so a name cannot be
// sent twice through this method.
void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& type)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", type);
    return r;
}

// msg enters the JSON text as it stands, so pass texts without quotes, backslashes or line breaks.
HttpResponse HttpResponse::protocolError(int status, const QString& msg)
{
    HttpResponse r;
    r.status = status;
    // The same envelope the API answers with, so that every refusal reads alike.
    r.body = QStringLiteral("{\"code\":%1,\"msg\":\"%2\",\"data\":null}").arg(status).arg(msg).toUtf8();
    r.setHeader("Content-Type", "application/json;charset=utf-8");
    // After bad framing there is no telling where the next request would begin.
    r.close = true;
    return r;
}

// Codes not listed get a neutral phrase, so callers need no check for an empty one.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace corvani::dev
