// Serving files below a root folder: no path can leave the root, GET and HEAD only.
#pragma once

#include <QByteArray>
#include <QString>

#include "http_server.h"

namespace corvani::dev {

QByteArray contentTypeFor(const QString& fileName);

// The file for a path relative to root (as taken from the URL, already percent-decoded), or an
// empty string when the path is unsafe (a "..", "." or hidden segment, a backslash or NUL, a link
// that leads outside root) or names no regular file.
QString resolveBelow(const QString& root, const QString& relativePath);

// 200 with the file (HEAD: its length only), 404 when there is none. EEG recordings are sent as
// attachments.
HttpResponse fileResponse(const QString& filePath, const QByteArray& method);

}  // namespace corvani::dev
