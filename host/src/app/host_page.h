#pragma once
// The main window's page: it only ever shows the host's own origin. Navigations elsewhere are
// refused; external links go to the link opener and files of the service become downloads.
#include <QUrl>
#include <QWebEnginePage>

namespace corvani {

class HostPage : public QWebEnginePage {
    Q_OBJECT
public:
    HostPage(QWebEngineProfile* profile, const QString& serviceOrigin, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    // The engine commits some documents (about:blank, about:srcdoc) without asking
    // acceptNavigationRequest; when the page has ended up on one, it goes back to where it was.
    void stayOnOwnOrigin(const QUrl& url);

    QUrl serviceOrigin_;
    QUrl lastOwnAddress_;
    bool returning_ = false;
};

}  // namespace corvani
