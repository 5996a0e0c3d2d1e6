#include "app/report_page.h"

#include "app/report_address.h"

#include <QWebEngineSettings>

namespace corvani {

ReportPage::ReportPage(QWebEngineProfile* profile, QUrl downloadBase, QObject* parent)
    : QWebEnginePage(profile, parent), downloadBase_(std::move(downloadBase)) {
    // The built-in PDF viewer needs both; without them a PDF becomes a download and the window
    // stays blank.
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
}

bool ReportPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // Sub-frames are the viewer's own (chrome-extension:// pages and the plugin's frame).
    return !isMainFrame || ReportAddress::isUnderBase(url, downloadBase_);
}

QWebEnginePage* ReportPage::createWindow(WebWindowType) { return nullptr; }

void ReportPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {}

}  // namespace corvani
