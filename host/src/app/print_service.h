#pragma once
// Prints an HTML document (a copy of a printable sheet made by the web client) on A4 portrait. The
// document is loaded in an off-screen view of the host's own origin; one print runs at a time (the
// engine cannot run two on one page), later ones wait their turn.
//
// With the print system's client library (CORVANI_HAVE_CUPS) the page is made once as the engine's
// PDF (text and fonts, not pictures) after the operator has chosen a queue in the print dialog, and
// that document goes to the queue with the chosen copies, sides and colour, always on A4. Every
// outcome is told: sent ("已发送到打印机"), cancelled, no queue, refused with the print system's
// reason, or still waiting on the print system (the job may still print, so it is not called a
// failure). A job accepted by the queue is followed until it has printed; a later failure, or the
// late word on a job that was still waiting, is told through the notice. Without the library the
// engine prints the page to the chosen printer itself.
//
// When the page's renderer ends, the print under way fails with "打印失败" and the next one gets a
// fresh page. A print that has not ended in time fails the same way (the operator's time in the
// dialogs not counted); a page the engine is still printing is kept until the engine says it ended,
// since it still draws into it.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

#include <QWebEnginePage>
#include <QWidget>

class QPrinter;
class QWebEngineProfile;
class QWebEngineView;

namespace corvani {

class AppSchemeHandler;

class PrintService : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        bool ok = false;
        QString state;    // when ok: "sent", "waiting" or "saved"
        QString message;  // the text to tell the operator
    };
    using Done = std::function<void(const Outcome&)>;

    // With a non-empty `pdfPath` the document is written there instead (tests, no dialog). A print
    // that has not ended `timeoutMs` after it started (the operator's time in the dialogs not
    // counted) fails.
    PrintService(QWebEngineProfile* profile, AppSchemeHandler& scheme, QString pdfPath, int timeoutMs,
                 QObject* parent = nullptr);
    ~PrintService() override;

    void setDialogParent(QWidget* parent) { dialogParent_ = parent; }
    // Test variants: the event log learns the process id of each renderer of the print page, when
    // each print starts ("print-started"), and each dialog shown.
    void setEventRecord(std::function<void(const QString&)> record) { record_ = std::move(record); }
    // Tells the operator what became of a print after its answer was given.
    void setNotice(std::function<void(const QString&)> notice) { notice_ = std::move(notice); }
    // `title` names the job in the print queue.
    void print(const QByteArray& html, const QString& title, Done done);

private:
    enum class Phase { Idle, Loading, Choosing, Printing, Sending };
    struct Job {
        QByteArray html;
        QString title;
        Done done;
    };
    void startNext();
    QWebEngineView* printView();
    void rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void printLoaded(bool loaded);
    void chooseAndPrint();
    void printToPdfFile(const QString& file);
    void printThroughEngine(std::shared_ptr<QPrinter> printer);
#ifdef CORVANI_HAVE_CUPS
    void sendToQueue(const QByteArray& pdf, std::shared_ptr<QPrinter> printer);
#endif
    void timedOut();
    void discardView();
    void retireView();
    void tell(const QString& text);
    void fail(const QString& error) { finish({false, QString(), error}); }
    void finish(const Outcome& outcome);

    QWebEngineProfile* profile_;
    AppSchemeHandler& scheme_;
    QString pdfPath_;
    QPointer<QWidget> dialogParent_;
    QQueue<Job> queue_;
    QWebEngineView* view_ = nullptr;
    QList<QPointer<QWebEngineView>> retired_;  // pages the engine still prints
    QUrl current_;
    Phase phase_ = Phase::Idle;
    QString sendingTo_;  // the queue of the print being sent
    int ticket_ = 0;  // counts prints, so that a late word of an earlier one is known as such
    QTimer watch_;
    std::function<void(const QString&)> record_;
    std::function<void(const QString&)> notice_;
};

}  // namespace corvani
