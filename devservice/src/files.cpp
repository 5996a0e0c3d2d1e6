/*
 * Maps a URL path to a file below a root folder and turns that file into an HTTP answer.
 * resolveBelow comes first and reports a refusal as an empty string, which fileResponse answers
 * with 404, so its result can be passed straight on. The content type follows from the file name
 * alone.
 */
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvani::dev {

QByteArray contentTypeFor(const QString& fileName)
{
    // suffix() is the part after the last dot, so "a.tar.gz" is looked up as "gz".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("pdf"), "application/pdf"},
        {QStringLiteral("edf"), "application/octet-stream"},
        {QStringLiteral("docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("map"), "application/json"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("sig"), "text/plain; charset=utf-8"},
        {QStringLiteral("minisig"), "text/plain; charset=utf-8"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("eot"), "application/vnd.ms-fontobject"},
        {QStringLiteral("zip"), "application/zip"},
        {QStringLiteral("gz"), "application/gzip"},
    };
    return types.value(suffix, "application/octet-stream");
}

QString resolveBelow(const QString& root, const QString& relativePath)
{
    if (relativePath.contains(QLatin1Char('\\')) || relativePath.contains(QChar(0)))
        return {};
    // Empty parts vanish: "/a//b.js" gives "a" and "b.js", while "" and "/" give none and are
    // refused.
    const QStringList segments = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return {};
    // One test for a leading dot covers "..", "." and hidden names.
    for (const QString& s : segments)
        if (s.startsWith(QLatin1Char('.')))
            return {};
    // Both sides of the comparison below must have their links resolved; a root that does not
    // exist gives an empty string.
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty())
        return {};
    const QFileInfo info(QDir(base).filePath(segments.join(QLatin1Char('/'))));
    const QString real = info.canonicalFilePath();
    // The added slash matters: with the root /srv/www, a link into /srv/www-old would pass a bare
    // prefix test.
    if (real.isEmpty() || !real.startsWith(base + QLatin1Char('/')) || !QFileInfo(real).isFile())
        return {};
    return real;
}

HttpResponse fileResponse(const QString& filePath, const QByteArray& method)
{
    QFile file(filePath);
    if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return HttpResponse::text(404, "Not Found");
    HttpResponse r;
    r.setHeader("Content-Type", contentTypeFor(filePath));
    r.setHeader("Cache-Control", "no-cache");
    r.setHeader("X-Content-Type-Options", "nosniff");
    const QString name = QFileInfo(filePath).fileName();
    if (name.endsWith(QLatin1String(".edf"), Qt::CaseInsensitive))
        r.setHeader("Content-Disposition", "attachment; filename=\"" + name.toUtf8() + "\"");
    // HEAD carries the size in contentLength and leaves the body empty; otherwise the whole file
    // is read into memory.
    if (method == "HEAD")
        r.contentLength = file.size();
    else
        r.body = file.readAll();
    return r;
}

}  // namespace corvani::dev
