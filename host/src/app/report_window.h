#pragma once
// Windows that page scripts create, such as "report-pdf": a remote document (a PDF shown by the
// engine's viewer) with no bridge, no injected scripts and no permissions.
#include <QJsonObject>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

namespace corvani {

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    // Options: url, width, height, title, center, resizable, maximizable, focus.
    ReportWindow(QWebEngineProfile* profile, const QJsonObject& options);
    ~ReportWindow() override;

    QWebEngineView* view() const { return view_; }
    static bool isAllowedAddress(const QUrl& url);

private:
    QWebEngineView* view_;
};

}  // namespace corvani
