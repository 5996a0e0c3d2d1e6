#pragma once
// The main window's page: it only ever shows the host's own origin. Navigations elsewhere are
// refused; external links go to the link opener and files of the service become downloads.
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace corvani {

class HostPage : public QWebEnginePage {
    Q_OBJECT
public:
    HostPage(QWebEngineProfile* profile, const QString& serviceOrigin, QObject* parent = nullptr);

    // Told of every main-frame address the page was kept from (test variants record them).
    void setRefusalHook(std::function<void(const QUrl&)> hook) { refused_ = std::move(hook); }

    // The last address of the host's own origin the page showed, the web client's route included.
    QUrl lastOwnAddress() const { return lastOwnAddress_; }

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
    std::function<void(const QUrl&)> refused_;
};

}  // namespace corvani
