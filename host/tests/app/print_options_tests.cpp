// The job options a print queue gets from the operator's choices in the print dialog.
#ifdef CORVANI_HAVE_CUPS
#include "app/cups_print_job.h"

#include <QPageSize>
#include <QPrinter>

#include <gtest/gtest.h>

namespace corvani {
namespace {

using Options = QList<QPair<QByteArray, QByteArray>>;

TEST(PrintOptions, TheDialogsChoicesReachTheQueue) {
    QPrinter printer;
    printer.setCopyCount(2);
    printer.setCollateCopies(false);
    // (Sides follow the printer's duplex, which a printer without a queue does not take.)
    printer.setColorMode(QPrinter::GrayScale);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    // A form: A4 at its own size, whatever paper the queue offered.
    EXPECT_EQ(CupsPrintJob::optionsOf(printer, true),
              (Options{{"copies", "2"}, {"collate", "false"}, {"sides", "one-sided"},
                       {"print-color-mode", "monochrome"}, {"media", "A4"}, {"print-scaling", "none"}}));
    // A report: the chosen paper and pages.
    printer.setCopyCount(1);
    printer.setColorMode(QPrinter::Color);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    EXPECT_EQ(CupsPrintJob::optionsOf(printer, false),
              (Options{{"copies", "1"}, {"sides", "one-sided"}, {"media", "Letter"}, {"page-ranges", "2-3"}}));
}

}  // namespace
}  // namespace corvani
#endif
