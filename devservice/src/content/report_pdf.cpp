/*
 * Lays out an assessment report on A4 pages and writes it as a PDF. writeReportPdf first obtains
 * the font family, which is registered with Qt once per process under a mutex, then opens a
 * QSaveFile and paints into it. A Layout object carries the vertical position and page number
 * through the whole document: the section, table, paragraph and chart code draws at that position,
 * moves it down and asks it for a page break beforehand. The target file is replaced only by the
 * commit at the end.
 */
#include "report_pdf.h"

#include "report_font.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace corvani::dev {

namespace {

// Debian's Noto CJK files (fonts-noto-cjk), most fitting first; each collection holds a face for
// simplified Chinese.
const char* const kFontFiles[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc",
};
const char* const kBoldFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
// The regular and the bold face are both registered under this one name, so Layout::font() can
// reach either by family and bold flag.
const QString kReportFamily = QStringLiteral("Corvani Report CJK");

// Outcome of the one attempt to load the fonts; the mutex guards the other members. Once tried is
// true, either family or error is filled.
struct FontState {
    QMutex mutex;
    bool tried = false;
    QString family;
    QString error;
};

FontState& fontState() {
    static FontState s;
    return s;
}

// Registers the simplified-Chinese face of a collection under the report family; false with a reason.
bool addReportFace(const QString& path, const QString& subfamily, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QString error;
    // The leading space in " SC" makes the match apply to a separate word of the family name. If
    // no face matches, makeReportFont takes the first one in the collection.
    const QByteArray font = makeReportFont(file.readAll(), QStringLiteral(" SC"), kReportFamily, subfamily, &error);
    if (font.isEmpty()) {
        *why = QStringLiteral("%1: %2").arg(path, error);
        return false;
    }
    const int id = QFontDatabase::addApplicationFontFromData(font);
    // An id alone is not enough: the family Qt read from the data must be the one that Layout will
    // ask for, or text would silently fall back to another font.
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(kReportFamily)) {
        *why = QStringLiteral("%1: Qt could not load the font").arg(path);
        return false;
    }
    return true;
}

// Applied to all four sides: A4 of 210 by 297 mm leaves 174 by 261 mm for content.
constexpr double kMarginMm = 18.0;
constexpr int kChartHeightMm = 52;

// Cursor over the content area of the current page, in device pixels, with y = 0 at the top inside
// the margins. It keeps references to the writer and painter, so both must outlive it, and the
// painter must be active. The constructor draws nothing: the first page's frame is up to the
// caller, later ones come from ensureRoom().
class Layout {
public:
    Layout(QPdfWriter& writer, QPainter& painter, const QString& family)
        : writer_(writer), p_(painter), family_(family) {
        // Size and resolution are read here, so the writer's page setup must be finished before a
        // Layout is made.
        const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
        width_ = page.width();
        height_ = page.height();
        y_ = 0;
    }

    // Converts millimetres to whole pixels. At 300 dpi, mm(1) is 11.8 rounded to 12 and mm(52) is
    // 614, so 52 * mm(1) = 624 is not the same as mm(52).
    int mm(double v) const { return int(std::lround(v * writer_.resolution() / 25.4)); }
    int width() const { return width_; }
    int y() const { return y_; }
    void advance(int dy) { y_ += dy; }
    int page() const { return page_; }

    QFont font(double pt, bool bold = false) const {
        QFont f(family_);
        f.setPointSizeF(pt);
        f.setBold(bold);
        return f;
    }

    // Starts a new page when fewer than `needed` units are left above the footer.
    void ensureRoom(int needed) {
        // Must be called before drawing a block, with the block's full height; it cannot move what
        // is already painted.
        if (y_ + needed <= bottom()) return;
        writer_.newPage();
        // The page number and position are updated before the frame is drawn, because the frame
        // prints the number.
        ++page_;
        y_ = 0;
        drawPageFrame();
    }

    // Keeps 12 mm free at the foot. The footer rule sits 8 mm above the edge, which leaves a 4 mm
    // gap below the body.
    int bottom() const { return height_ - mm(12); }

    void drawPageFrame() {
        // A page break can fall in the middle of a paragraph, whose font and pen are set only
        // once. Saving and restoring keeps the footer's small grey text style from leaking into
        // the lines that follow.
        p_.save();
        p_.setFont(font(8));
        p_.setPen(QColor(0x77, 0x77, 0x77));
        const int footerTop = height_ - mm(8);
        p_.drawLine(0, footerTop, width_, footerTop);
        p_.drawText(QRect(0, footerTop + mm(1), width_, mm(6)), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("本报告仅供临床参考，不作为最终诊断依据。"));
        p_.drawText(QRect(0, footerTop + mm(1), width_, mm(6)), Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("第 %1 页").arg(page_));
        p_.restore();
    }

    // Leaves f set as the painter's font although the method is const, so callers set their own
    // font again before drawing. The box is 1 << 20 high so that height does not limit the
    // measurement; the width and wrap flag must match those used to draw the text.
    int textHeight(const QFont& f, int w, const QString& text) const {
        p_.setFont(f);
        return p_.boundingRect(QRect(0, 0, w, 1 << 20), Qt::TextWordWrap, text).height();
    }

    // A wrapped paragraph; long ones continue on the next page line by line.
    void paragraph(const QString& text, const QFont& f, int indent = 0) {
        // Metrics are taken for the writer, since screen metrics would give widths for another
        // resolution.
        QFontMetrics fm(f, &writer_);
        const int w = width_ - indent;
        QStringList lines;
        // Split into lines that fit, breaking between any two characters where needed.
        for (const QString& para : text.split(QLatin1Char('\n'))) {
            QString line;
            for (const QChar c : para) {
                // Greedy fill: the line is closed when the next character would exceed w. The
                // emptiness test puts at least one character on each line, so a character wider
                // than w does not produce an empty line before it.
                if (!line.isEmpty() && fm.horizontalAdvance(line + c) > w) {
                    lines << line;
                    line.clear();
                }
                line += c;
            }
            // Also reached for an empty paragraph, so a blank line in the text stays a blank line
            // in the report.
            lines << line;
        }
        p_.setFont(f);
        for (const auto& line : lines) {
            // Checked for each line, which lets a long text run over several pages.
            ensureRoom(fm.lineSpacing());
            p_.drawText(QRect(indent, y_, w, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            // A quarter of the line height is added as leading: a spacing of 50 moves the position
            // by 62.
            y_ += int(fm.lineSpacing() * 1.25);
        }
    }

    QPainter& painter() { return p_; }

private:
    QPdfWriter& writer_;
    QPainter& p_;
    QString family_;
    int width_ = 0, height_ = 0, y_ = 0, page_ = 1;
};

// A section heading, kept on one page with at least `keepWith` units of what follows it.
void sectionTitle(Layout& l, const QString& text, int keepWith) {
    const QFont f = l.font(12, true);
    // 13 mm is what the heading itself uses, 4 above and 9 for its row. The break comes before the
    // gap, so heading and following content move together.
    l.ensureRoom(l.mm(13) + keepWith);
    l.advance(l.mm(4));
    QPainter& p = l.painter();
    p.setFont(f);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2d, 0x8c, 0xf0));
    // The 5 mm bar starts 1 mm down, which centres it in the 7 mm text row.
    p.drawRect(0, l.y() + l.mm(1), l.mm(1.2), l.mm(5));
    // The bar was drawn without an outline; text needs a real pen again or it would not show.
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.drawText(QRect(l.mm(3), l.y(), l.width(), l.mm(7)), Qt::AlignLeft | Qt::AlignVCenter, text);
    l.advance(l.mm(9));
}

// Rows of label/value cells; a row that does not fit moves to the next page whole.
void table(Layout& l, const QList<ReportScore>& rows, double labelShare, bool withHeader) {
    QPainter& p = l.painter();
    const QFont f = l.font(10);
    const int pad = l.mm(1.6);
    const int labelW = int(l.width() * labelShare);
    // Taken as the remainder so that the two columns fill the width exactly whatever the rounding:
    // 2000 pixels with a share of 0.3 give 600 and 1400.
    const int valueW = l.width() - labelW;
    const QPen border(QColor(0xcc, 0xcc, 0xcc), l.mm(0.25));

    // Draws one row in a fixed order: measure, break the page if needed, repeat the column heads
    // if that happened, then paint. Both cells get the height of the taller one.
    const auto drawRow = [&](const QString& label, const QString& value, bool header) {
        const QFont rowFont = header ? l.font(10, true) : f;
        const int h = std::max(l.textHeight(rowFont, labelW - 2 * pad, label),
                               l.textHeight(rowFont, valueW - 2 * pad, value)) +
                      2 * pad;
        // A changed page number after ensureRoom() is the sign that this row opened a new page.
        const int startPage = l.page();
        l.ensureRoom(h);
        if (withHeader && !header && l.page() != startPage) {
            // Repeat the column heads on a continuation page.
            const int hh = l.textHeight(l.font(10, true), labelW, QStringLiteral("项目")) + 2 * pad;
            p.setPen(border);
            p.setBrush(QColor(0xf0, 0xf4, 0xfa));
            p.drawRect(0, l.y(), labelW, hh);
            p.drawRect(labelW, l.y(), valueW, hh);
            p.setFont(l.font(10, true));
            p.setPen(Qt::black);
            p.drawText(QRect(pad, l.y() + pad, labelW - 2 * pad, hh - 2 * pad), Qt::TextWordWrap,
                       QStringLiteral("项目"));
            p.drawText(QRect(labelW + pad, l.y() + pad, valueW - 2 * pad, hh - 2 * pad), Qt::TextWordWrap,
                       QStringLiteral("结果"));
            l.advance(hh);
        }
        // Pen, brush and font are all set again here, since measuring and a repeated head row
        // change the painter's state.
        p.setPen(border);
        p.setBrush(header ? QColor(0xf0, 0xf4, 0xfa) : QColor(0xfa, 0xfa, 0xfa));
        p.drawRect(0, l.y(), labelW, h);
        p.setBrush(header ? QColor(0xf0, 0xf4, 0xfa) : QColor(Qt::white));
        p.drawRect(labelW, l.y(), valueW, h);
        p.setPen(Qt::black);
        p.setFont(rowFont);
        p.drawText(QRect(pad, l.y() + pad, labelW - 2 * pad, h - 2 * pad), Qt::TextWordWrap, label);
        p.drawText(QRect(labelW + pad, l.y() + pad, valueW - 2 * pad, h - 2 * pad), Qt::TextWordWrap, value);
        l.advance(h);
    };
    if (withHeader) drawRow(QStringLiteral("项目"), QStringLiteral("结果"), true);
    for (const auto& r : rows) drawRow(r.label, r.value, false);
}

// Keeps axis labels short by precision that depends on size: 1234.6 gives "1235", 12.34 gives
// "12.3" and 0.01234 gives "0.0123". Zero is handled with the large numbers and prints as "0".
QString axisNumber(double v) {
    const double a = std::abs(v);
    if (a >= 1000 || a == 0) return QString::number(v, 'f', 0);
    if (a >= 10) return QString::number(v, 'f', 1);
    return QString::number(v, 'g', 3);
}

// Draws the samples as a line over their sequence number. Infinite and NaN samples are dropped
// first, so the numbers on the horizontal axis count the remaining ones.
void chart(Layout& l, const QList<double>& samples) {
    QList<double> values;
    for (double v : samples)
        if (std::isfinite(v)) values << v;
    QPainter& p = l.painter();
    const int h = l.mm(kChartHeightMm);
    // The chart is not split: its full height is reserved on one page before any coordinate is
    // computed from l.y().
    l.ensureRoom(h);
    // Of the 52 mm, 4 stay free above and 10 below for the sample numbers and caption, so the plot
    // is 38 mm high. The 16 mm at the left hold the value labels.
    const int left = l.mm(16), top = l.y() + l.mm(4), right = l.width() - l.mm(4), bottom = l.y() + h - l.mm(10);
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), l.mm(0.3)));
    p.drawLine(left, top, left, bottom);
    p.drawLine(left, bottom, right, bottom);
    p.setFont(l.font(8));

    // Reached when no sample is finite. The full height is still used up, so what follows lands
    // below the empty frame.
    if (values.isEmpty()) {
        p.setPen(QColor(0x77, 0x77, 0x77));
        p.drawText(QRect(left, top, right - left, bottom - top), Qt::AlignCenter, QStringLiteral("无数据"));
        l.advance(h);
        return;
    }
    auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    double lo = *mn, hi = *mx;
    // Equal samples would give a zero range and a division by zero in point(). Samples that are
    // all 5 get the range 4 to 6, and the 5 percent margin then makes it 3.9 to 6.1.
    if (hi - lo < 1e-9) lo -= 1, hi += 1;
    const double span = hi - lo;
    lo -= span * 0.05;
    hi += span * 0.05;

    // Grid lines and their values.
    p.setPen(QPen(QColor(0xe5, 0xe5, 0xe5), l.mm(0.2)));
    for (int i = 0; i <= 4; ++i) {
        const int y = bottom - (bottom - top) * i / 4;
        if (i > 0) p.drawLine(left + 1, y, right, y);
    }
    p.setPen(QColor(0x55, 0x55, 0x55));
    for (int i = 0; i <= 4; ++i) {
        const int y = bottom - (bottom - top) * i / 4;
        // Samples from 0 to 10 give a range of -0.5 to 10.5 and the labels -0.5, 2.25, 5, 7.75 and
        // 10.5.
        p.drawText(QRect(0, y - l.mm(3), left - l.mm(1.5), l.mm(6)), Qt::AlignRight | Qt::AlignVCenter,
                   axisNumber(lo + (hi - lo) * i / 4));
    }
    const qsizetype n = values.size();
    for (int i = 0; i <= 4; ++i) {
        const int x = left + (right - left) * i / 4;
        // Integer division rounds down, but the ends are exact. Ten samples give the indexes 0, 2,
        // 4, 6, 9 and the labels 1, 3, 5, 7, 10.
        const qsizetype index = n > 1 ? (n - 1) * i / 4 : 0;
        p.drawText(QRect(x - l.mm(10), bottom + l.mm(1), l.mm(20), l.mm(5)), Qt::AlignCenter,
                   QString::number(index + 1));
    }
    p.drawText(QRect(left, bottom + l.mm(5), right - left, l.mm(5)), Qt::AlignCenter,
               QStringLiteral("采样序号"));

    // Maps a sample to the page. Device y grows downwards, so the scaled value is subtracted from
    // bottom. One sample goes in the middle, which also avoids dividing by n - 1 = 0.
    const auto point = [&](qsizetype i) {
        const double x = n > 1 ? left + double(right - left) * i / (n - 1) : (left + right) / 2.0;
        const double y = bottom - (values[i] - lo) / (hi - lo) * (bottom - top);
        return QPointF(x, y);
    };
    p.setPen(QPen(QColor(0x2d, 0x8c, 0xf0), l.mm(0.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A path with a single point has no segment to stroke, so one sample is drawn as a dot.
    if (n == 1) {
        p.setBrush(QColor(0x2d, 0x8c, 0xf0));
        p.drawEllipse(point(0), l.mm(0.8), l.mm(0.8));
    } else {
        QPainterPath path(point(0));
        for (qsizetype i = 1; i < n; ++i) path.lineTo(point(i));
        p.drawPath(path);
    }
    l.advance(h);
}

// An invalid time gives an empty string and therefore a blank table cell.
QString formatTime(const QDateTime& t) {
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

}  // namespace

QString reportFontFamily(QString* error) {
    FontState& s = fontState();
    // Held during loading as well, so threads that arrive meanwhile wait and then get the finished
    // result instead of registering the fonts twice.
    QMutexLocker lock(&s.mutex);
    if (!s.tried) {
        // Set before the attempt, so a failure is final for this process: fonts installed later
        // are seen only after a restart.
        s.tried = true;
        QStringList problems;
        for (const char* file : kFontFiles) {
            QString why;
            if (addReportFace(QString::fromLatin1(file), QStringLiteral("Regular"), &why)) {
                s.family = kReportFamily;
                break;
            }
            problems << why;
        }
        if (s.family.isEmpty()) {
            s.error = QStringLiteral("no CJK font could be loaded for PDF reports (install fonts-noto-cjk): %1")
                          .arg(problems.join(QStringLiteral("; ")));
        } else {
            QString why;  // without the bold face, headings are drawn emboldened from the regular one
            addReportFace(QString::fromLatin1(kBoldFontFile), QStringLiteral("Bold"), &why);
        }
    }
    // The stored reason is handed out on each call, not just on the one that tried to load.
    if (error && s.family.isEmpty()) *error = s.error;
    return s.family;
}

// Returns false with a reason if any stage fails. Until commit() the output lives in a temporary
// file that QSaveFile discards, so the early returns leave an existing report at filePath as it
// was.
bool writeReportPdf(const ReportContent& c, const QString& filePath, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return fail(QStringLiteral("PDF report: a QGuiApplication is needed to lay out text"));
    QString fontError;
    const QString family = reportFontFamily(&fontError);
    if (family.isEmpty()) return fail(fontError);

    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("PDF report: cannot create folder %1").arg(info.absolutePath()));
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("PDF report %1: %2").arg(filePath, file.errorString()));

    {
        QPdfWriter writer(&file);
        // Set before painting starts, as Layout turns millimetres into pixels with it.
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("%1评估报告 - %2").arg(c.scaleName, c.testUserName));
        writer.setCreator(QStringLiteral("Corvani"));

        QPainter painter;
        if (!painter.begin(&writer)) return fail(QStringLiteral("PDF report %1: cannot start painting").arg(filePath));
        painter.setRenderHint(QPainter::Antialiasing);
        Layout l(writer, painter, family);
        // The first page gets its footer here, because ensureRoom() draws one only for pages it
        // starts.
        l.drawPageFrame();

        // Title block.
        painter.setPen(QColor(0x1f, 0x2d, 0x3d));
        painter.setFont(l.font(18, true));
        const QString title = c.scaleName.isEmpty() ? QStringLiteral("评估报告") : c.scaleName + QStringLiteral("评估报告");
        painter.drawText(QRect(0, l.y(), l.width(), l.mm(11)), Qt::AlignCenter, title);
        l.advance(l.mm(12));
        painter.setFont(l.font(9));
        painter.setPen(QColor(0x66, 0x66, 0x66));
        painter.drawText(QRect(0, l.y(), l.width(), l.mm(6)), Qt::AlignCenter,
                         QStringLiteral("报告编号：%1-%2").arg(c.scaleId).arg(c.reportTime.isValid()
                                                                    ? c.reportTime.toString(QStringLiteral("yyyyMMddHHmmss"))
                                                                    : QStringLiteral("-")));
        l.advance(l.mm(8));
        painter.setPen(QPen(QColor(0x2d, 0x8c, 0xf0), l.mm(0.6)));
        painter.drawLine(0, l.y(), l.width(), l.y());
        l.advance(l.mm(2));

        sectionTitle(l, QStringLiteral("基本信息"), l.mm(30));
        // Missing values keep their row with a blank cell; a negative age counts as unknown.
        const QList<ReportScore> identity{
            {QStringLiteral("姓名"), c.testUserName},
            {QStringLiteral("性别"), c.sexLabel},
            {QStringLiteral("年龄"), c.age >= 0 ? QStringLiteral("%1岁").arg(c.age) : QString()},
            {QStringLiteral("联系电话"), c.phone},
            {QStringLiteral("测评量表"), c.scaleName},
            {QStringLiteral("测评时间"), formatTime(c.testTime)},
            {QStringLiteral("报告时间"), formatTime(c.reportTime)},
        };
        table(l, identity, 0.3, false);

        sectionTitle(l, QStringLiteral("测评结果"), l.mm(20));
        if (c.scores.isEmpty())
            l.paragraph(QStringLiteral("本次测评没有可显示的结果。"), l.font(10));
        else
            table(l, c.scores, 0.35, true);

        if (!c.chartSamples.isEmpty()) {
            // Reserves 52 * 12 = 624 pixels at 300 dpi, more than the 614 the chart asks for, so
            // the chart's own check does not separate it from its heading.
            sectionTitle(l, QStringLiteral("脑电功率变化趋势"), kChartHeightMm * l.mm(1));
            chart(l, c.chartSamples);
        }

        sectionTitle(l, QStringLiteral("结论与建议"), l.mm(12));
        // A conclusion of only white space counts as none. The 3 mm indent lines the text up with
        // the heading text.
        l.paragraph(c.conclusion.trimmed().isEmpty() ? QStringLiteral("无。") : c.conclusion.trimmed(), l.font(10),
                    l.mm(3));

        l.advance(l.mm(8));
        // Keeps the signature row whole; it has no heading to hold it on the page.
        l.ensureRoom(l.mm(10));
        painter.setFont(l.font(10));
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, l.y(), l.width(), l.mm(8)), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("评估医师：＿＿＿＿＿＿　　日期：＿＿＿＿＿＿"));
        // Ending the painter completes the PDF data, so it has to happen before the file is
        // committed.
        if (!painter.end()) return fail(QStringLiteral("PDF report %1: painting failed").arg(filePath));
    }
    // Moves the finished file into place and also reports write errors that occurred earlier, such
    // as a full disk.
    if (!file.commit()) return fail(QStringLiteral("PDF report %1: %2").arg(filePath, file.errorString()));
    return true;
}

}  // namespace corvani::dev
