#include "app/host_page.h"

#include "app/link_opener.h"
#include "app/scheme_handler.h"

namespace corvani {

HostPage::HostPage(QWebEngineProfile* profile, const QString& serviceOrigin, QObject* parent)
    : QWebEnginePage(profile, parent), serviceOrigin_(serviceOrigin) {
    connect(this, &QWebEnginePage::urlChanged, this, &HostPage::stayOnOwnOrigin);
}

bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame || AppSchemeHandler::isOwnOrigin(url)) return true;
    if (type == NavigationTypeLinkClicked) {
        // A link to a file of the central service (EEG data, manuals) is saved, not navigated to.
        if (url.scheme() == serviceOrigin_.scheme() && url.host() == serviceOrigin_.host() &&
            url.port() == serviceOrigin_.port()) {
            download(url);
        } else {
            LinkOpener::open(url);
        }
    }
    if (refused_) refused_(url);
    return false;
}

void HostPage::stayOnOwnOrigin(const QUrl& url) {
    if (AppSchemeHandler::isOwnOrigin(url)) {
        lastOwnAddress_ = url;  // the web client's route (the fragment) included
        return;
    }
    if (url.isEmpty() || lastOwnAddress_.isEmpty() || returning_) return;
    if (refused_) refused_(url);
    // Queued: the engine is still inside the commit that reported the change.
    returning_ = true;
    QMetaObject::invokeMethod(this, [this] {
        returning_ = false;
        if (!AppSchemeHandler::isOwnOrigin(this->url())) setUrl(lastOwnAddress_);
    }, Qt::QueuedConnection);
}

QWebEnginePage* HostPage::createWindow(WebWindowType) {
    // window.open and target=_blank never create webview windows; external links have already
    // been handed to the link opener by the injected click handler.
    return nullptr;
}

void HostPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {
    // The web client's console lines stay in the engine (visible through its developer tools).
}

}  // namespace corvani
