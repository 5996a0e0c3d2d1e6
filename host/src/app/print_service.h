#pragma once
// Prints an HTML document (the content of print-js's hidden frame) on A4 portrait through the
// system print dialog. The document is loaded in an off-screen view of the host's own origin; one
// print runs at a time (the engine cannot run two on one page), later ones wait their turn. When the
// page's renderer ends, the print under way fails with "打印失败" and the next one gets a fresh page.
// A renderer can also die without the engine saying so (no end of load, of print or of the renderer
// was seen when one was killed under load), so a print that does not end in time fails the same way.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QUrl>

#include <functional>

#include <QWebEnginePage>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

namespace corvani {

class AppSchemeHandler;

class PrintService : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok, const QString& error)>;

    // With a non-empty `pdfPath` the document is written there instead (tests, no dialog). A print
    // that has not ended `timeoutMs` after it started (the operator's time in the dialog not counted)
    // fails.
    PrintService(QWebEngineProfile* profile, AppSchemeHandler& scheme, QString pdfPath, int timeoutMs,
                 QObject* parent = nullptr);
    ~PrintService() override;

    void setDialogParent(QWidget* parent) { dialogParent_ = parent; }
    // Test variants: the event log learns the process id of each renderer of the print page and when
    // each print starts ("print-started").
    void setEventRecord(std::function<void(const QString&)> record) { record_ = std::move(record); }
    void print(const QByteArray& html, Done done);

private:
    struct Job {
        QByteArray html;
        Done done;
    };
    void startNext();
    QWebEngineView* printView();
    void rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void printLoaded(bool loaded);
    void timedOut();
    void discardView();
    void finish(bool ok, const QString& error);

    QWebEngineProfile* profile_;
    AppSchemeHandler& scheme_;
    QString pdfPath_;
    QPointer<QWidget> dialogParent_;
    QQueue<Job> queue_;
    QWebEngineView* view_ = nullptr;
    QUrl current_;
    bool busy_ = false;
    QTimer watch_;
    std::function<void(const QString&)> record_;
};

}  // namespace corvani
