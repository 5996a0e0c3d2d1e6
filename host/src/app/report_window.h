#pragma once
// Windows that page scripts create, such as "report-pdf": a PDF document of the central service,
// fetched over the network and shown with Qt's PDF view. No web page, no bridge, no permissions.
#include <QJsonObject>
#include <QWidget>

class QLabel;
class QNetworkAccessManager;
class QPdfDocument;
class QPdfView;
class QStackedWidget;

namespace corvani {

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    // Options: url, width, height, title, center, resizable, maximizable, focus.
    explicit ReportWindow(const QJsonObject& options);

    static bool isAllowedAddress(const QUrl& url);

signals:
    // The document is on screen (ok), or the window shows why it is not.
    void documentShown(bool ok);

private:
    void load(const QUrl& url);
    void showMessage(const QString& text);

    QNetworkAccessManager* network_;
    QPdfDocument* document_;
    QPdfView* view_;
    QLabel* message_;
    QStackedWidget* stack_;
};

}  // namespace corvani
