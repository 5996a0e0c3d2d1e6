#pragma once
// One PDF document sent to a print queue through the print system's own client library, and followed
// there until the queue has printed it or given up. The library's calls wait on the print system, so
// they run on a thread of the job's own; what the print system says comes back as signals on the
// thread that started the job. The job object lives until the print system has said its last word
// (or the following has given up) and then deletes itself: keep a QPointer to it.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QPrinter;

namespace corvani {

class CupsPrintJob : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray queue;
        QByteArray title;
        QByteArray document;  // a PDF
        QList<QPair<QByteArray, QByteArray>> options;
    };

    // The options the operator chose in the print dialog: copies, collation, sides, colour, and for
    // `form` the sheet (always the document's own A4, at its own size), else the chosen paper and
    // page range.
    static QList<QPair<QByteArray, QByteArray>> optionsOf(const QPrinter& printer, bool form);

    static CupsPrintJob* start(Request request);

signals:
    // The print system holds the whole document as job `jobId` of the queue.
    void accepted(int jobId);
    // The print system refused the job or could not be reached; nothing will print.
    void refused(const QString& reason);
    // After `accepted`: the queue printed the job, or stopped it (`reason` says why).
    void ended(bool printed, const QString& reason);

private:
    CupsPrintJob() = default;
};

}  // namespace corvani
