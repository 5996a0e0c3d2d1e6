#pragma once
// Which addresses the report window may show: files below the download base, which is the service
// origin followed by "/" (the web client derives the same base from the same origin).
#include <QString>
#include <QUrl>

namespace corvani {

class ReportAddress {
public:
    // "https://api.example.org" → "https://api.example.org/"; empty when the origin is unusable.
    static QUrl downloadBase(const QString& serviceOrigin);
    // True for http(s) addresses on the base's scheme, host and port whose path, once "." and ".."
    // are resolved, lies below the base's path; never for addresses carrying user information.
    static bool isUnderBase(const QUrl& url, const QUrl& base);
};

}  // namespace corvani
