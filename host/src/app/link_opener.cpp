/*
 * Lets an address through by its scheme and passes it to one process-wide handler,
 * QDesktopServices unless replaced.
 */
#include "app/link_opener.h"

#include <QDesktopServices>
#include <QMutex>

namespace corvani {
namespace {

QMutex handlerLock;
LinkOpener::Handler& handler() {
    static LinkOpener::Handler current = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return current;
}

}  // namespace

bool LinkOpener::isExternalAddress(const QUrl& url) {
    static const QStringList schemes{"http", "https", "mailto", "tel"};
    return url.isValid() && schemes.contains(url.scheme().toLower());
}

bool LinkOpener::open(const QUrl& url) {
    if (!isExternalAddress(url)) return false;
    Handler current;
    {
        // Copied under the lock but called after its release: a handler calling setHandler would
        // otherwise deadlock on this non-recursive mutex.
        QMutexLocker locker(&handlerLock);
        current = handler();
    }
    current(url);
    return true;
}

void LinkOpener::setHandler(Handler next) {
    QMutexLocker locker(&handlerLock);
    handler() = std::move(next);
}

}  // namespace corvani
