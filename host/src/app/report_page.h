#pragma once
// The page of the report window: a PDF of the central service shown in the engine's built-in
// viewer. Its main frame stays on addresses below the download base; the viewer's own frames
// (its extension pages and the plugin) are left alone. It opens no other window.
#include <QUrl>
#include <QWebEnginePage>

namespace corvani {

class ReportPage : public QWebEnginePage {
    Q_OBJECT
public:
    ReportPage(QWebEngineProfile* profile, QUrl downloadBase, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    QUrl downloadBase_;
};

}  // namespace corvani
