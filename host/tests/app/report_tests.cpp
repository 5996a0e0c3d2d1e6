// The report window's rules: which addresses it may show, and how a report reaches the printer.
#include "app/report_address.h"
#include "app/report_printer.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvani {
namespace {

// Checks which addresses a report window accepts and what ReportPrinter puts on paper. The address
// tests build a base with downloadBase and hand it to isUnderBase, so the two are checked as a
// pair. The printing tests make their own input with samplePdf, print it into a PDF file in a
// temporary folder and load that file again to examine it. Page count, page size and the dark area
// found by darkPixels then stand in for looking at a printout.
TEST(ReportAddress, DownloadBaseIsTheServiceOriginFollowedBySlash) {
    EXPECT_EQ(ReportAddress::downloadBase("https://api.example.org").toString(), "https://api.example.org/");
    // Two trailing slashes become one, so paths appended to the base don't start with an empty
    // segment.
    EXPECT_EQ(ReportAddress::downloadBase("http://127.0.0.1:47300//").toString(), "http://127.0.0.1:47300/");
    EXPECT_EQ(ReportAddress::downloadBase("https://example.org/clinic").toString(), "https://example.org/clinic/");
    // An unusable service address gives an empty base, and the next test's last row shows that
    // nothing is allowed under an empty base.
    EXPECT_TRUE(ReportAddress::downloadBase("").isEmpty());
    EXPECT_TRUE(ReportAddress::downloadBase("ftp://example.org").isEmpty());
    EXPECT_TRUE(ReportAddress::downloadBase("not an address").isEmpty());
}

TEST(ReportAddress, OnlyAddressesBelowTheBaseAreShown) {
    const QUrl root = ReportAddress::downloadBase("https://api.example.org");
    const QUrl sub = ReportAddress::downloadBase("https://example.org/clinic");
    // Host case and the explicit default port 443 make no difference, while any other port does.
    // The slash that ends the base matters for /clinicx/, which would pass a plain prefix check
    // against /clinic. Dot segments, written plainly or as %2e%2e, must be resolved before the
    // paths are compared.
    const struct {
        QUrl base;
        const char* url;
        bool allowed;
    } cases[] = {
        {root, "https://api.example.org/files/reports/1.pdf", true},
        {root, "https://API.example.org:443/files/reports/1.pdf", true},
        {root, "https://api.example.org/", true},
        {root, "http://api.example.org/files/1.pdf", false},         // scheme
        {root, "https://api.example.org:8443/files/1.pdf", false},   // port
        {root, "https://evil.example.org/files/1.pdf", false},       // host
        {root, "https://api.example.org.evil.org/1.pdf", false},     // host suffix
        {root, "https://user:pw@api.example.org/files/1.pdf", false}, // user information
        {root, "file:///etc/passwd", false},
        {root, "about:blank", false},
        {root, "javascript:alert(1)", false},
        {root, "", false},
        {sub, "https://example.org/clinic/files/1.pdf", true},
        {sub, "https://example.org/clinicx/1.pdf", false},
        {sub, "https://example.org/other/1.pdf", false},
        {sub, "https://example.org/clinic/../other/1.pdf", false},
        {sub, "https://example.org/clinic/%2e%2e/other/1.pdf", false},
        {QUrl(), "https://example.org/clinic/1.pdf", false},  // no usable base: nothing opens
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportAddress::isUnderBase(QUrl(c.url), c.base), c.allowed) << c.url << " under " << qPrintable(c.base.toString());
}

// A report of `pages` A4 pages, each with a large black box on a white page.
QByteArray samplePdf(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dpi one painter unit is one point, so the box measures 300 by 200 points.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // Starting the painter already opens the first page, so a new one is begun only between
        // pages; otherwise the page count would be one too high.
        if (page > 0) writer.newPage();
        painter.fillRect(QRect(100, 100, 300, 200), Qt::black);
        painter.drawText(QPoint(100, 400), QStringLiteral("page %1").arg(page + 1));
    }
    // Ending the painter completes the PDF; before that the bytes are not a whole document.
    painter.end();
    return bytes;
}

// The alpha test leaves out transparent pixels, whose colour may be stored as zero and would
// otherwise count as black.
int darkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 64 && qAlpha(image.pixel(x, y)) > 128) ++dark;
    return dark;
}

TEST(ReportPrinter, EveryPageReachesThePrinterOnA4WithItsContent) {
    QTemporaryDir dir;
    const QString out = dir.filePath("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    ASSERT_EQ(ReportPrinter::print(samplePdf(2), printer), QString());

    QPdfDocument printed;
    // The printer object is still alive here, so print must have completed the file by the time it
    // returned.
    ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
    ASSERT_EQ(printed.pageCount(), 2);
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    EXPECT_NEAR(printed.pagePointSize(0).width(), a4.width(), 2);
    EXPECT_NEAR(printed.pagePointSize(0).height(), a4.height(), 2);
    // The black box (300 × 200 pt of 595 × 842) covers about 12 % of the page, where it was drawn.
    const QImage page = printed.render(0, QSize(119, 168));
    const double share = double(darkPixels(page)) / (page.width() * page.height());
    // The render is about a fifth of the page size in points, so the box is about 60 by 40 pixels:
    // 2400 of 19992, or 0.12. A page shrunk to 80 % would give about 0.077 and one enlarged to 120
    // % about 0.17, both outside the limits.
    EXPECT_GT(share, 0.08);
    EXPECT_LT(share, 0.16);
    // At this scale the box starts near (20, 20), so the point lies well inside it even if margins
    // move it by a few pixels.
    EXPECT_TRUE(qGray(page.pixel(40, 30)) < 64) << "box at its place";
}

TEST(ReportPrinter, PrintsTheChosenPageRangeAndRefusesDamagedDocuments) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("range.pdf"));
    printer.setPrintRange(QPrinter::PageRange);
    // Printer ranges count from 1 and include both ends, so 2 to 2 of three pages is a single
    // page.
    printer.setFromTo(2, 2);
    ASSERT_EQ(ReportPrinter::print(samplePdf(3), printer), QString());
    QPdfDocument printed;
    ASSERT_EQ(printed.load(dir.filePath("range.pdf")), QPdfDocument::Error::None);
    EXPECT_EQ(printed.pageCount(), 1);

    // The range lies wholly beyond the three pages, which must give an error text and not an empty
    // printout.
    printer.setFromTo(5, 6);
    EXPECT_FALSE(ReportPrinter::print(samplePdf(3), printer).isEmpty());
    // Back to all pages, so that the refusals below come from the document and not from the range
    // left over above.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setOutputFileName(dir.filePath("damaged.pdf"));
    // The text begins like a PDF, so looking at the header alone would not be enough to refuse it.
    EXPECT_FALSE(ReportPrinter::print("%PDF-1.4 not really", printer).isEmpty());
    EXPECT_FALSE(ReportPrinter::print({}, printer).isEmpty());
}

}  // namespace
}  // namespace corvani
