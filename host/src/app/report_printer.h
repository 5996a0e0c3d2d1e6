#pragma once
// Prints a PDF document (a report of the central service) on a printer. The engine of Qt 6.4 can
// neither print its PDF viewer's page (the sheet comes out blank) nor use the viewer's own print
// (the process crashes), so the report window prints the document itself: each page is drawn at
// up to 300 dpi onto the printer's page, centred and scaled to fit, in the printer's page range.
#include <QByteArray>
#include <QString>

class QPrinter;

namespace corvani {

class ReportPrinter {
public:
    // Returns an error text, or nothing when every page went to the printer.
    static QString print(const QByteArray& pdf, QPrinter& printer);
};

}  // namespace corvani
