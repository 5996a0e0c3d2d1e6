#pragma once
// Hands web, mail and phone addresses to the system's default handler. Tests replace the handler.
#include <QUrl>

#include <functional>

namespace corvani {

class LinkOpener {
public:
    using Handler = std::function<void(const QUrl&)>;

    static bool isExternalAddress(const QUrl& url);
    // Opens only http, https, mailto and tel addresses; returns whether it did.
    static bool open(const QUrl& url);
    static void setHandler(Handler handler);
};

}  // namespace corvani
