#pragma once
// Windows that page scripts create, such as "report-pdf": a PDF document below the service's
// download base, shown in the engine's built-in viewer (pages, thumbnails, zoom). No bridge, no
// permissions. Qt 6.4's viewer ships without its save and print buttons, so the window adds its
// own: "保存" (Ctrl+S) saves the document into the download folder without overwriting a file;
// "打印" (Ctrl+P) sends the document itself to the queue chosen in the print dialog (or, without the
// print system's client library, draws its pages to the printer), or in test variants writes it to
// a PDF file; the toolbar shows how the last print went.
// Both fetch the document again and follow redirects only below the download base. When the page's
// renderer ends, the report is loaded once more; when it ends again, the window closes.
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineProfile;
class QWebEngineView;

namespace corvani {

class ReportPage;

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    struct Settings {
        QUrl downloadBase;
        QString printToPdfPath;  // test variants: print here instead of through the dialog
        std::function<void(const QString&)> recordEvent;  // test variants: the event log
    };

    // Options: url, width, height, title, center, resizable, maximizable, focus. The address must
    // already have been checked against the download base.
    ReportWindow(QWebEngineProfile* profile, const QJsonObject& options, const Settings& settings);

    QWebEngineView* view() const { return view_; }

private:
    void applyOptions(const QJsonObject& options);
    void save();
    void saveFetched(QNetworkReply* reply);
    void print();
    void printFetched(QNetworkReply* reply);
    // Fetches the document with `action` disabled until `done` has the finished reply.
    QNetworkReply* fetch(QAction* action, std::function<void(QNetworkReply*)> done);
    void showFailure(const QString& what, const QString& text);
    void showOutcome(const QString& text);
    void rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

    QUrl address_;
    QUrl downloadBase_;
    QWebEngineView* view_;
    ReportPage* page_;
    QAction* saveAction_;
    QAction* printAction_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> printFetch_;
    QPointer<QNetworkReply> saveFetch_;
    bool reloaded_ = false;  // the renderer ended once and the report was loaded again
    QString printToPdfPath_;
    std::function<void(const QString&)> recordEvent_;
    QLabel* outcome_ = nullptr;
};

}  // namespace corvani
