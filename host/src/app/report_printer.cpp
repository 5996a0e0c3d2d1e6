/*
 * Loads a PDF from memory, narrows its pages to the printer's range and paints each as an image
 * centred on the sheet. Failures return a Chinese text, an empty string meaning none was met;
 * pages painted before a failure are not taken back.
 */
#include "app/report_printer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>

#include <algorithm>

namespace corvani {
namespace {

// Limits image memory: 1200 dpi would take 16 times the pixels.
constexpr double kMaxDpi = 300.0;

}  // namespace

QString ReportPrinter::print(const QByteArray& pdf, QPrinter& printer) {
    // Declared before the document, which reads from it, so that it is destroyed after it.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
        return QStringLiteral("报表文件无法打开");

    int first = 0;
    int last = document.pageCount() - 1;
    // Printer pages count from 1, the document's from 0: pages 2 to 5 of a four-page report give 1
    // to 3.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage() - 1);
        last = std::min(last, printer.toPage() > 0 ? printer.toPage() - 1 : last);
    }
    if (first > last) return QStringLiteral("所选页码超出报表范围");

    QPainter painter;
    if (!painter.begin(&printer)) return QStringLiteral("无法开始打印");
    const double dpi = std::min<double>(printer.resolution(), kMaxDpi);
    for (int page = first; page <= last; ++page) {
        if (page > first && !printer.newPage()) {
            painter.end();
            return QStringLiteral("打印中断");
        }
        const QSizeF points = document.pagePointSize(page);
        const QRectF area = painter.viewport();
        if (points.isEmpty() || area.isEmpty()) continue;
        // A point is 1/72 inch: 595 × 842 at 300 dpi becomes 2479 × 3508 pixels.
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document.render(page, pixels);
        if (image.isNull()) {
            painter.end();
            return QStringLiteral("报表页面无法绘制");
        }
        const QSizeF fitted = points.scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.x() + (area.width() - fitted.width()) / 2,
                            area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(target, image);
    }
    painter.end();
    return {};
}

}  // namespace corvani
