#include "app/report_address.h"

namespace corvani {
namespace {

int effectivePort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

QUrl ReportAddress::downloadBase(const QString& serviceOrigin) {
    QString root = serviceOrigin.trimmed();
    while (root.endsWith('/')) root.chop(1);
    const QUrl base(root + '/', QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

bool ReportAddress::isUnderBase(const QUrl& url, const QUrl& base) {
    if (!url.isValid() || !base.isValid() || base.isEmpty()) return false;
    if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0) return false;
    if (!url.userInfo().isEmpty()) return false;
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0) return false;
    if (effectivePort(url) != effectivePort(base)) return false;
    // The engine resolves dot segments (also percent-encoded ones) before it loads an address: a
    // path that still holds one after normalising could climb out of the base, so it is refused.
    const QUrl normal = url.adjusted(QUrl::NormalizePathSegments);
    for (const QString& segment : normal.path(QUrl::FullyDecoded).split('/'))
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
    const QString basePath = base.path().endsWith('/') ? base.path() : base.path() + '/';
    return normal.path().startsWith(basePath);
}

}  // namespace corvani
