/*
 * Produces two Chinese manuals as DOCX files, which are ZIP packages of XML parts plus one PNG
 * picture. Each public function passes a text builder, a drawing function and a title to
 * writeDocx. That draws the picture, lets the builder append paragraphs, tables and the picture
 * reference to a Document, then packs the result together with the fixed parts into a temporary
 * file and renames it. The parts refer to each other by style id, relationship id and path, so a
 * name changed in one place has to change in the others.
 */
#include "manual_docx.h"

#include "report_pdf.h"  // reportFontFamily: the CJK font for the pictures' labels

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <zip.h>

#include <cstdio>
#include <list>
#include <utility>
#include <vector>

namespace corvani::dev {

namespace {

// Serves both element text and quoted attribute values, which is why the double quote is escaped
// as well. Each character is looked at once, so the ampersand of a new escape is not escaped
// again: "A<B" becomes "A&lt;B". Line breaks count as controls and are dropped, joining "a\nb"
// into "ab"; separate lines need separate paragraphs.
QString xmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default:
            if (c.unicode() >= 0x20 || c == QLatin1Char('\t')) out += c;  // XML 1.0 has no other controls
        }
    }
    return out;
}

// The body of a word-processing document, built paragraph by paragraph.
class Document {
public:
    // The style names passed here and below are the styleId values defined in kStyles. A new kind
    // of paragraph needs an entry there as well.
    void title(const QString& text) { paragraph(text, QStringLiteral("Title")); }
    void subtitle(const QString& text) { paragraph(text, QStringLiteral("Subtitle")); }
    // The level becomes part of the style id, and kStyles defines Heading1 and Heading2 only, so a
    // level of 3 would name a style that the package lacks.
    void heading(int level, const QString& text) { paragraph(text, QStringLiteral("Heading%1").arg(level)); }
    void text(const QString& text) { paragraph(text, QString()); }
    void note(const QString& text) { paragraph(text, QStringLiteral("Note")); }

    // Expects one width per column, in twips (1440 to the inch). The widths are written twice,
    // once for the table grid and once on each cell.
    void table(const QStringList& head, const QList<QStringList>& rows, const QList<int>& widthsTwips) {
        QString x = QStringLiteral("<w:tbl><w:tblPr><w:tblStyle w:val=\"ManualTable\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
                                   "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"0\" "
                                   "w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>");
        for (int w : widthsTwips) x += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(w);
        x += QLatin1String("</w:tblGrid>");
        const auto row = [&](const QStringList& cells, bool header) {
            // The tblHeader mark makes the heading row repeat at the top of each page the table
            // runs on to.
            x += header ? QStringLiteral("<w:tr><w:trPr><w:tblHeader/></w:trPr>") : QStringLiteral("<w:tr>");
            for (qsizetype i = 0; i < cells.size(); ++i) {
                // A cell beyond the end of the width list falls back to 2000 twips instead of
                // reading out of range.
                x += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>").arg(widthsTwips.value(i, 2000));
                if (header) x += QLatin1String("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E8F0FB\"/>");
                x += QLatin1String("</w:tcPr>");
                // Both values go into a single arg call, which fills all places in one pass. With
                // two chained calls, a cell text that contains "%1" or "%2" could be taken for a
                // placeholder.
                x += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"TableText\"/></w:pPr><w:r>%1<w:t xml:space=\"preserve\">%2</w:t></w:r></w:p></w:tc>")
                         .arg(header ? QStringLiteral("<w:rPr><w:b/></w:rPr>") : QString(), xmlEscape(cells[i]));
            }
            x += QLatin1String("</w:tr>");
        };
        row(head, true);
        for (const auto& r : rows) row(r, false);
        x += QLatin1String("</w:tbl>");
        body_ += x;
        text(QString());  // Word wants a paragraph between a table and what follows
    }

    // A picture on its own line, `widthCm` wide, with a caption under it.
    void picture(const QString& relId, int pictureNo, const QSize& pixels, double widthCm, const QString& caption) {
        // DrawingML measures in EMU, 360000 to the centimetre. A width of 15 cm gives 5400000, and
        // a picture of 1200 by 560 pixels then gets a height of 5400000 * 560 / 1200 = 2520000, or
        // 7 cm. The product before the division is above the 32-bit range, so the 64-bit type
        // matters. The pixel width must not be zero.
        const qint64 cx = qint64(widthCm * 360000);
        const qint64 cy = cx * pixels.height() / pixels.width();
        // The numbers are filled in first and the two strings last, together, so a percent sign in
        // the caption is not read as a placeholder. The extent appears twice, in the inline frame
        // and in the picture's own transform, and both get the same size. The caption also serves
        // as the alternative text. The picture number becomes the drawing's id, so it should
        // differ between pictures of one document.
        body_ += QStringLiteral(
                     "<w:p><w:pPr><w:pStyle w:val=\"Picture\"/></w:pPr><w:r><w:drawing>"
                     "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"%1\" cy=\"%2\"/>"
                     "<wp:docPr id=\"%3\" name=\"图片 %3\" descr=\"%4\"/>"
                     "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
                     "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                     "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"%3\" name=\"image%3.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
                     "<pic:blipFill><a:blip r:embed=\"%5\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
                     "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
                     "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                     "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>")
                     .arg(cx)
                     .arg(cy)
                     .arg(pictureNo)
                     .arg(xmlEscape(caption), relId);
        paragraph(caption, QStringLiteral("Caption"));
    }

    // Wraps the collected body in the root element, which declares the prefixes that table and
    // picture markup rely on. The section properties have to come last in the body. They set an A4
    // page, 11906 by 16838 twips, with side margins of 1304; that leaves 9298 twips, about 16.4
    // cm, for text, tables and pictures. The body is inserted by the only arg call, so percent
    // signs in it stay as they are.
    QByteArray xml() const {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                   "<w:body>%1<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                   "<w:pgMar w:top=\"1440\" w:right=\"1304\" w:bottom=\"1440\" w:left=\"1304\" w:header=\"851\" "
                   "w:footer=\"992\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>")
            .arg(body_)
            .toUtf8();
    }

private:
    // An empty style writes no style reference, which leaves the paragraph with the default style,
    // Normal. An empty text writes a paragraph without a run, as table() needs for its spacer. The
    // preserve attribute keeps blanks at the ends of the text, which XML consumers may otherwise
    // strip.
    void paragraph(const QString& text, const QString& style) {
        body_ += QLatin1String("<w:p>");
        if (!style.isEmpty()) body_ += QStringLiteral("<w:pPr><w:pStyle w:val=\"%1\"/></w:pPr>").arg(style);
        if (!text.isEmpty())
            body_ += QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(xmlEscape(text));
        body_ += QLatin1String("</w:p>");
    }

    // Holds finished markup in document order. Anything appended here must already be escaped,
    // because xml() copies it unchanged.
    QString body_;
};

// The style sheet that Document's style ids point to. Font sizes are in half points, so 21 means
// 10.5 pt, while indents and spacing are in twips: the first-line indent of 420 in Normal is 21
// pt, two characters at that size. The other paragraph styles are based on Normal and inherit
// whatever they don't set themselves, so a change to Normal reaches headings, table cells and
// captions too.
const char kStyles[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults>
<w:rPrDefault><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="Microsoft YaHei" w:cs="Arial"/><w:sz w:val="21"/><w:szCs w:val="21"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault>
<w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>
</w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:firstLineChars="200" w:firstLine="420"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Subtitle"/><w:qFormat/><w:pPr><w:jc w:val="center"/><w:ind w:firstLine="0"/><w:spacing w:before="240" w:after="120"/></w:pPr><w:rPr><w:b/><w:color w:val="1F2D3D"/><w:sz w:val="40"/><w:szCs w:val="40"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Subtitle"><w:name w:val="Subtitle"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:jc w:val="center"/><w:ind w:firstLine="0"/><w:spacing w:after="360"/></w:pPr><w:rPr><w:color w:val="666666"/><w:sz w:val="20"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:ind w:firstLine="0"/><w:spacing w:before="360" w:after="160"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:color w:val="2D8CF0"/><w:sz w:val="30"/><w:szCs w:val="30"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:ind w:firstLine="0"/><w:spacing w:before="240" w:after="120"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Note"><w:name w:val="Note"/><w:basedOn w:val="Normal"/><w:pPr><w:ind w:firstLine="0"/><w:shd w:val="clear" w:color="auto" w:fill="FFF7E6"/></w:pPr><w:rPr><w:color w:val="AD6800"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="TableText"><w:name w:val="Table Text"/><w:basedOn w:val="Normal"/><w:pPr><w:ind w:firstLine="0"/><w:spacing w:before="40" w:after="40" w:line="276" w:lineRule="auto"/></w:pPr><w:rPr><w:sz w:val="20"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Picture"><w:name w:val="Picture"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/><w:ind w:firstLine="0"/><w:spacing w:before="120" w:after="0"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Caption"><w:name w:val="caption"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:jc w:val="center"/><w:ind w:firstLine="0"/><w:spacing w:after="240"/></w:pPr><w:rPr><w:color w:val="666666"/><w:sz w:val="18"/></w:rPr></w:style>
<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>
<w:style w:type="table" w:styleId="ManualTable"><w:name w:val="Manual Table"/><w:basedOn w:val="TableNormal"/><w:tblPr><w:jc w:val="center"/><w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="A6A6A6"/><w:left w:val="single" w:sz="4" w:space="0" w:color="A6A6A6"/><w:bottom w:val="single" w:sz="4" w:space="0" w:color="A6A6A6"/><w:right w:val="single" w:sz="4" w:space="0" w:color="A6A6A6"/><w:insideH w:val="single" w:sz="4" w:space="0" w:color="A6A6A6"/><w:insideV w:val="single" w:sz="4" w:space="0" w:color="A6A6A6"/></w:tblBorders></w:tblPr></w:style>
</w:styles>
)";

// Gives each part of the package a content type, by file extension or by an override for one path.
// A part with a new extension, such as a JPEG picture, needs another Default entry, or word
// processors may refuse the file as damaged.
const char kContentTypes[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Default Extension="png" ContentType="image/png"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
</Types>
)";

// The entry point of the package: a reader follows these relationships to find the main document
// and the properties. The targets must equal the entry names used in writeDocx.
const char kPackageRels[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
</Relationships>
)";

// The title here is file metadata, shown in a file's properties and not on the page; the visible
// title comes from Document::title.
QByteArray coreProperties(const QString& title) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
               "<dc:title>%1</dc:title><dc:creator>Corvani</dc:creator><dc:language>zh-CN</dc:language>"
               "</cp:coreProperties>\n")
        .arg(xmlEscape(title))
        .toUtf8();
}

// Lists what word/document.xml refers to, with targets relative to the word folder. The styles
// take rId1, and picture n gets the id rIdImage followed by n and the path media/image followed by
// n, counted from 1. The ids must match those given to Document::picture.
QByteArray documentRels(int pictures) {
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/>");
    for (int i = 1; i <= pictures; ++i)
        x += QStringLiteral("<Relationship Id=\"rIdImage%1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                            "Target=\"media/image%1.png\"/>")
                 .arg(i);
    x += QLatin1String("</Relationships>\n");
    return x.toUtf8();
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    // The buffer writes straight into bytes, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ---- pictures ----

struct Painter {
    // The image stands before the painter because members are destroyed in reverse order, and a
    // painter must be gone before the image it draws on. The painter also keeps the address of
    // this image, so the object has to stay where it was built.
    QImage image;
    QPainter p;
    QString family;

    Painter(int w, int h, const QString& fontFamily) : image(w, h, QImage::Format_RGB32), family(fontFamily) {
        // A new QImage holds undefined pixels, so the background is filled before any drawing.
        image.fill(Qt::white);
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
    }
    QFont font(int px, bool bold = false) const {
        QFont f(family);
        // Sizes are in pixels, not points, so text keeps its proportion to the fixed coordinates
        // whatever the screen resolution setting is.
        f.setPixelSize(px);
        f.setBold(bold);
        return f;
    }
    void box(const QRectF& r, const QColor& fill, const QColor& line, const QString& text, int px, bool bold = false,
             const QColor& ink = QColor(0x1f, 0x2d, 0x3d)) {
        p.setPen(QPen(line, 2));
        p.setBrush(fill);
        p.drawRoundedRect(r, 10, 10);
        // Qt draws text with the current pen, so the outline colour is replaced by the ink colour
        // once the box is drawn.
        p.setPen(ink);
        p.setFont(font(px, bold));
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    void arrow(QPointF a, QPointF b) {
        const QColor c(0x51, 0x5a, 0x6e);
        p.setPen(QPen(c, 3));
        p.drawLine(a, b);
        // Runs from the tip back to the start, so the two corners of the head lie 14 pixels behind
        // the tip, 25 degrees to either side of the shaft. For an arrow from (322, 220) to (458,
        // 220) the angle is 180 degrees and the corners land near (445.3, 225.9) and (445.3,
        // 214.1).
        const QLineF line(b, a);
        const QLineF l1 = QLineF::fromPolar(14, line.angle() + 25).translated(b);
        const QLineF l2 = QLineF::fromPolar(14, line.angle() - 25).translated(b);
        QPainterPath head(b);
        head.lineTo(l1.p2());
        head.lineTo(l2.p2());
        head.closeSubpath();
        p.fillPath(head, c);
    }
};

// How the console, the central service and the terminals exchange data (user agreement).
QImage dataFlowPicture(const QString& family) {
    // The canvas size also decides the shape in the manual, because Document::picture derives the
    // height from these pixels.
    Painter d(1200, 560, family);
    d.p.setFont(d.font(30, true));
    d.p.setPen(QColor(0x1f, 0x2d, 0x3d));
    d.p.drawText(QRectF(0, 20, 1200, 50), Qt::AlignCenter, QStringLiteral("数据流转示意图"));
    const QColor blue(0xe8, 0xf0, 0xfb), blueLine(0x2d, 0x8c, 0xf0), green(0xe8, 0xf7, 0xee), greenLine(0x19, 0xbe, 0x6b);
    // Three boxes of 280 pixels with gaps of 140 and outer margins of 40. The arrows and labels
    // below use fixed coordinates based on these, so moving a box means moving them as well.
    const QRectF console(40, 170, 280, 160), service(460, 170, 280, 160), terminal(880, 170, 280, 160);
    d.box(console, blue, blueLine, QStringLiteral("评估控制台\n（机构工作站）"), 26, true);
    d.box(service, green, greenLine, QStringLiteral("中心服务\n（加密存储）"), 26, true);
    d.box(terminal, blue, blueLine, QStringLiteral("评估终端\n（平板 / 采集设备）"), 26, true);
    // Arrows stop 2 pixels short of the box edges, at 322 and 458 for the gap from 320 to 460. The
    // upper pair points right, towards the terminal, and the lower pair carries results back.
    d.arrow({322, 220}, {458, 220});
    d.arrow({458, 280}, {322, 280});
    d.arrow({742, 220}, {878, 220});
    d.arrow({878, 280}, {742, 280});
    d.p.setFont(d.font(20));
    d.p.setPen(QColor(0x51, 0x5a, 0x6e));
    // Each label is centred on its gap: 300 plus half of 180 is 390, the middle of 320 and 460.
    // Labels over the arrows are aligned to the bottom, ending at 210 above the line at 220; those
    // below start at 290, under the line at 280, so a second text line grows away from the arrow.
    d.p.drawText(QRectF(300, 110, 180, 100), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("受测者档案\n测评任务"));
    d.p.drawText(QRectF(300, 290, 180, 100), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("报告\n记录表"));
    d.p.drawText(QRectF(720, 110, 180, 100), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("测评任务"));
    d.p.drawText(QRectF(720, 290, 180, 100), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("测评结果\n脑电数据"));
    // The agreement text makes the same statement about encrypted transfer and local storage, so
    // the two should be changed together.
    d.box(QRectF(300, 420, 600, 90), QColor(0xff, 0xf7, 0xe6), QColor(0xfa, 0x8c, 0x16),
          QStringLiteral("所有传输均经加密通道；控制台本地不保存受测者记录"), 22);
    // Painting is ended before the image is copied out, so no painter is active on the pixels that
    // the caller shares.
    d.p.end();
    return d.image;
}

// The console's main screen, as a labelled sketch (instructions for use).
QImage mainScreenPicture(const QString& family) {
    // All positions and figures in this sketch are fixed sample values; nothing is read from a
    // running console.
    Painter d(1200, 760, family);
    const QColor frame(0xdc, 0xde, 0xe2), ink(0x1f, 0x2d, 0x3d), grey(0x80, 0x86, 0x95);
    d.p.setPen(QPen(frame, 2));
    d.p.setBrush(QColor(0xf5, 0xf7, 0xf9));
    d.p.drawRect(QRectF(40, 40, 1120, 680));
    // Header with navigation.
    d.p.setBrush(QColor(0x1c, 0x2b, 0x45));
    d.p.drawRect(QRectF(40, 40, 1120, 70));
    d.p.setPen(Qt::white);
    d.p.setFont(d.font(24, true));
    d.p.drawText(QRectF(60, 40, 200, 70), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Corvani"));
    const QStringList nav{QStringLiteral("首页"), QStringLiteral("用户管理"), QStringLiteral("报告中心"),
                          QStringLiteral("系统设置"), QStringLiteral("关于我们")};
    d.p.setFont(d.font(20));
    // Entries are 130 pixels apart, starting at 300, so the fifth begins at 820 and ends at 940. A
    // sixth would run into the account menu on the right.
    for (int i = 0; i < nav.size(); ++i)
        d.p.drawText(QRectF(300 + i * 130, 40, 120, 70), Qt::AlignCenter, nav[i]);
    d.p.drawText(QRectF(930, 40, 180, 70), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("管理员 ▾"));
    // Figure cards and two charts.
    const QStringList cards{QStringLiteral("受测者总数"), QStringLiteral("今日测评"), QStringLiteral("累计报告"),
                            QStringLiteral("在线终端")};
    for (int i = 0; i < cards.size(); ++i) {
        // Four cards of 248 pixels with gaps of 24 start at 70, 342, 614 and 886. The last ends at
        // 1134, the same right edge as the second chart below.
        const QRectF r(70 + i * 272, 140, 248, 120);
        d.p.setPen(QPen(frame, 2));
        d.p.setBrush(Qt::white);
        d.p.drawRoundedRect(r, 8, 8);
        d.p.setPen(grey);
        d.p.setFont(d.font(20));
        d.p.drawText(r.adjusted(20, 16, -10, -60), Qt::AlignLeft | Qt::AlignTop, cards[i]);
        d.p.setPen(ink);
        d.p.setFont(d.font(36, true));
        // Sample figures that only need to differ: 128, 91, 54 and 17.
        d.p.drawText(r.adjusted(20, 50, -10, -10), Qt::AlignLeft | Qt::AlignVCenter, QString::number(128 - i * 37));
    }
    for (int c = 0; c < 2; ++c) {
        const QRectF r(70 + c * 544, 290, 520, 400);
        d.p.setPen(QPen(frame, 2));
        d.p.setBrush(Qt::white);
        d.p.drawRoundedRect(r, 8, 8);
        d.p.setPen(ink);
        d.p.setFont(d.font(20, true));
        d.p.drawText(r.adjusted(20, 14, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     c == 0 ? QStringLiteral("近七日测评人数") : QStringLiteral("近七日报告数量"));
        QPainterPath path;
        for (int k = 0; k < 7; ++k) {
            static constexpr int kTests[7] = {6, 9, 7, 12, 10, 14, 11}, kReports[7] = {4, 7, 8, 6, 11, 9, 13};
            const double v = c == 0 ? kTests[k] : kReports[k];
            // One unit is 20 pixels high and one day 70 wide. The largest sample, 14, lies 340
            // pixels above the bottom of a 400-pixel card and so stays below the heading; a value
            // above 17 would leave the card.
            const QPointF pt(r.left() + 50 + k * 70, r.bottom() - 60 - v * 20);
            k == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        d.p.setPen(QPen(c == 0 ? QColor(0x2d, 0x8c, 0xf0) : QColor(0x19, 0xbe, 0x6b), 4));
        // Without this the white brush of the card would still be set, and drawPath would fill the
        // area under the open curve.
        d.p.setBrush(Qt::NoBrush);
        d.p.drawPath(path);
        d.p.setPen(QPen(frame, 2));
        d.p.drawLine(QPointF(r.left() + 40, r.bottom() - 50), QPointF(r.right() - 20, r.bottom() - 50));
    }
    // Callouts.
    d.p.setFont(d.font(18, true));
    // Draws a disc of radius 16 around the point and centres the number in the square that
    // encloses it. It uses the font set just above, so that call has to come first.
    const auto callout = [&](QPointF at, const QString& n) {
        d.p.setPen(Qt::NoPen);
        d.p.setBrush(QColor(0xfa, 0x8c, 0x16));
        d.p.drawEllipse(at, 16, 16);
        d.p.setPen(Qt::white);
        d.p.drawText(QRectF(at.x() - 16, at.y() - 16, 32, 32), Qt::AlignCenter, n);
    };
    // The numbers 1 to 4 match the circled numbers explained in the login section of
    // instructions(): navigation, account menu, figures and charts. A callout that is added or
    // renumbered needs the same change in that text.
    callout({285, 75}, QStringLiteral("1"));
    callout({1140, 75}, QStringLiteral("2"));
    callout({60, 150}, QStringLiteral("3"));
    callout({60, 300}, QStringLiteral("4"));
    d.p.end();
    return d.image;
}

// ---- the two documents ----

void userAgreement(Document& doc, QSize picture) {
    // The calls below append in reading order. Only the pixel size of the picture is passed in, to
    // work out its proportions; the image data is packed later by writeDocx.
    doc.title(QStringLiteral("Corvani 认知与发育评估系统用户协议"));
    doc.subtitle(QStringLiteral("版本 1.0　　生效日期：以软件发布日期为准"));
    doc.text(QStringLiteral("欢迎使用 Corvani 认知与发育评估系统（以下简称“本系统”）。本协议是您所在的医疗或筛查机构及其"
                            "操作人员（以下简称“用户”）与本系统提供方之间就本系统的使用所订立的协议。请在使用前仔细阅读"
                            "全部条款；一经登录使用，即视为您已阅读并同意本协议。"));

    // Section numbers are typed into the headings and the styles add none, so inserting a section
    // means renumbering the ones after it.
    doc.heading(1, QStringLiteral("一、服务内容"));
    doc.text(QStringLiteral("本系统为机构提供受测者档案管理、评估任务下发与跟踪、评估报告查看与打印、训练记录查询以及"
                            "机构数据统计等功能。评估由连接至控制台的评估终端完成，结果由中心服务汇总并生成报告。"));
    doc.text(QStringLiteral("本系统提供的评估结果和报告属于辅助筛查信息，不能替代具有资质的医师作出的临床诊断。"));

    doc.heading(1, QStringLiteral("二、账号与安全"));
    doc.text(QStringLiteral("账号由机构管理员统一开设和分配。用户应妥善保管账号和密码，不得转借他人使用；因保管不善造成的"
                            "损失由用户自行承担。首次登录后应及时修改初始密码，并定期更换。"));
    doc.text(QStringLiteral("如发现账号被他人冒用或存在安全隐患，应立即通知机构管理员停用相关账号。"));

    doc.heading(1, QStringLiteral("三、个人信息与数据保护"));
    doc.text(QStringLiteral("本系统处理的受测者信息属于个人信息，其中健康相关信息属于敏感个人信息。机构应在取得受测者或"
                            "其监护人同意后录入信息，并仅为评估、诊断和随访之目的使用。各类信息的处理方式如下表所示。"));
    // Three headings, three cells in each row and three widths, which have to stay in step. The
    // widths add up to 8900 twips, within the 9298 between the margins.
    doc.table({QStringLiteral("信息类别"), QStringLiteral("使用目的"), QStringLiteral("保存期限")},
              {{QStringLiteral("姓名、性别、出生日期、联系方式"), QStringLiteral("识别受测者、联系随访"),
                QStringLiteral("服务期内及其后三年")},
               {QStringLiteral("所属区域、详细地址"), QStringLiteral("转诊与统计分析"), QStringLiteral("服务期内及其后三年")},
               {QStringLiteral("测评结果、脑电数据、评估报告"), QStringLiteral("生成报告、诊断参考"),
                QStringLiteral("按医疗文书保存要求")},
               {QStringLiteral("登录记录、操作日志"), QStringLiteral("安全审计"), QStringLiteral("一年")}},
              {2800, 3400, 2700});
    doc.text(QStringLiteral("受测者的全部记录均保存在中心服务，控制台本地不保存受测者记录。数据在传输过程中经加密通道传送，"
                            "其流转方式见图1。"));
    // The id and number refer to the single picture that writeDocx packs as image1.png. The
    // sentence before it points the reader to the figure by the number in the caption.
    doc.picture(QStringLiteral("rIdImage1"), 1, picture, 15.0, QStringLiteral("图1　数据流转示意图"));
    doc.heading(2, QStringLiteral("3.1 用户的义务"));
    doc.text(QStringLiteral("用户不得以任何方式导出、复制或向第三方提供受测者信息，法律法规另有规定或受测者同意的除外。"
                            "打印的报告和记录表应按机构的病历管理制度保管。"));

    doc.heading(1, QStringLiteral("四、使用规范"));
    doc.text(QStringLiteral("用户应按照使用说明书操作本系统，不得对软件进行反向工程、修改或破坏，不得利用本系统从事任何违法"
                            "活动。评估应在安静、光线适宜的环境中由经过培训的人员组织进行。"));

    doc.heading(1, QStringLiteral("五、软件更新"));
    doc.text(QStringLiteral("控制台每次启动时都会检查并安装经提供方签名的更新，以确保功能和安全修复及时生效。更新过程中请勿"
                            "关闭计算机或断开网络。"));

    doc.heading(1, QStringLiteral("六、责任限制"));
    doc.text(QStringLiteral("因网络中断、设备故障、不可抗力或用户操作不当导致的服务中断或数据延迟，提供方将尽力协助恢复，"
                            "但不承担由此产生的间接损失。"));

    doc.heading(1, QStringLiteral("七、协议的变更与终止"));
    doc.text(QStringLiteral("提供方可根据法律法规或业务调整修订本协议，修订后的协议随软件更新发布。机构终止使用本系统时，"
                            "可申请导出或删除其数据。"));
    doc.note(QStringLiteral("如对本协议有任何疑问，请联系机构管理员或软件关于页面所列的联系方式。"));
}

void instructions(Document& doc, QSize picture) {
    // Takes the same parameters as userAgreement, so writeDocx can call either through one
    // function pointer.
    doc.title(QStringLiteral("Corvani 认知与发育评估系统使用说明书"));
    doc.subtitle(QStringLiteral("适用于评估控制台　版本 1.0"));

    doc.heading(1, QStringLiteral("1 产品概述"));
    doc.text(QStringLiteral("本系统由评估控制台、评估终端和中心服务组成，用于儿童心理行为发育的初筛、复筛、诊断记录以及认知、"
                            "语言、注意力等量表评估。控制台安装在机构的工作站上，供医师和筛查人员登记受测者、下发评估任务、"
                            "查看和打印报告。"));

    doc.heading(1, QStringLiteral("2 运行环境"));
    // Two columns this time, again 8900 twips together, so the tables of both manuals come out
    // equally wide.
    doc.table({QStringLiteral("项目"), QStringLiteral("要求")},
              {{QStringLiteral("操作系统"), QStringLiteral("Windows 10 或 Windows 11（64 位）")},
               {QStringLiteral("处理器与内存"), QStringLiteral("双核 2.0 GHz 及以上，内存 4 GB 及以上")},
               {QStringLiteral("显示器"), QStringLiteral("分辨率 1366 × 768 及以上，推荐 1920 × 1080")},
               {QStringLiteral("网络"), QStringLiteral("可访问中心服务的有线或无线网络，带宽 10 Mbps 及以上")},
               {QStringLiteral("打印机"), QStringLiteral("支持 A4 纸张的激光或喷墨打印机")},
               {QStringLiteral("评估终端"), QStringLiteral("与控制台登记在同一机构下的评估终端至少一台")}},
              {2600, 6300});

    doc.heading(1, QStringLiteral("3 安装与升级"));
    doc.heading(2, QStringLiteral("3.1 安装"));
    doc.text(QStringLiteral("以管理员身份运行安装程序，按提示选择安装位置并完成安装。安装完成后桌面会出现“Corvani”图标。"));
    doc.heading(2, QStringLiteral("3.2 自动升级"));
    doc.text(QStringLiteral("每次启动时，控制台首先显示启动页并检查更新。发现新版本时自动下载、校验签名并安装，完成后自动"
                            "重新启动；无更新时直接进入登录页。若启动页提示检查更新失败，请检查网络后重新启动程序。"));
    doc.note(QStringLiteral("注意：升级过程中请勿关闭程序或断开电源。"));

    doc.heading(1, QStringLiteral("4 登录与主界面"));
    // The circled numbers describe the callouts drawn by mainScreenPicture, and their order must
    // agree with the picture.
    doc.text(QStringLiteral("输入机构分配的账号和密码后登录。主界面如图1所示：①导航栏，用于切换首页、用户管理、报告中心、"
                            "系统设置和关于我们；②当前账号菜单，可修改密码或退出登录；③机构数据概览；④近七日的测评与"
                            "报告趋势。"));
    // Figure numbers and relationship ids start again at 1 because each manual is a package of its
    // own.
    doc.picture(QStringLiteral("rIdImage1"), 1, picture, 15.0, QStringLiteral("图1　控制台主界面示意图"));

    doc.heading(1, QStringLiteral("5 受测者管理"));
    doc.text(QStringLiteral("在“用户管理”中可新增、编辑、查询和删除受测者。新增时须填写姓名、性别、出生日期、所属区域和"
                            "详细地址；所属区域至少选择到街道（乡镇）一级。可同时登记受测者的家属信息。"));

    doc.heading(1, QStringLiteral("6 评估任务"));
    doc.text(QStringLiteral("在受测者详情页点击相应量表按钮即可创建评估任务。控制台列出本机构的评估终端，选择空闲终端后任务"
                            "即下发至该终端。终端完成评估后，详情页提示“测评结束，报告生成中...”，稍后测评记录中出现报告。"
                            "任务执行中再次点击停止图标可结束任务。"));

    doc.heading(1, QStringLiteral("7 报告与记录表"));
    doc.text(QStringLiteral("“报告中心”按今天和历史列出全部测评报告，可按姓名和电话查询。初筛、复筛和诊断评估需先在打印中心"
                            "填写并保存诊断记录表，之后方可查看和打印评估报告。记录表保存后不可再修改，但可多次打印。"));

    doc.heading(1, QStringLiteral("8 常见问题"));
    doc.table({QStringLiteral("现象"), QStringLiteral("处理方法")},
              {{QStringLiteral("启动页提示检查更新失败"), QStringLiteral("确认网络连接正常后重新启动控制台")},
               {QStringLiteral("没有可用的评估终端"), QStringLiteral("确认终端已开机、已登录并与本机构绑定")},
               {QStringLiteral("打开报告失败"), QStringLiteral("稍候重试；如仍失败，请联系管理员检查中心服务")},
               {QStringLiteral("登录已过期"), QStringLiteral("重新输入账号和密码登录")}},
              {3400, 5500});

    doc.heading(1, QStringLiteral("9 注意事项"));
    doc.text(QStringLiteral("评估结果仅供临床参考，最终诊断须由具有资质的医师作出。请妥善保管账号密码，离开工作站时退出登录。"));
}

bool writeDocx(const QString& filePath, const QString& title, void (*fill)(Document&, QSize),
               QImage (*draw)(const QString&), QString* error) {
    // Lets each failure be reported and returned in one statement. The caller may pass a null
    // error pointer and then learns only that the call failed.
    const auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    // Drawing text on an image needs the font system of a GUI application. The cast gives null for
    // a plain QCoreApplication and also when no application exists, so both end here with a
    // message.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return fail(QStringLiteral("DOCX: a QGuiApplication is needed to draw the pictures"));
    QString fontError;
    const QString family = reportFontFamily(&fontError);
    // An empty family is treated as failure before anything is drawn or written, and the font
    // lookup's own message is passed on.
    if (family.isEmpty()) return fail(fontError);

    // The picture has to be drawn before the text is built, since the builder needs its size for
    // the page layout.
    const QImage picture = draw(family);
    Document doc;
    fill(doc, picture.size());

    const QFileInfo info(filePath);
    // Creates missing parent folders too, and succeeds when the folder is already there.
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("DOCX %1: cannot create folder %2").arg(filePath, info.absolutePath()));
    // The temporary file sits beside the target, so the final rename stays within one file system.
    // The random part of the name keeps two writers of the same manual from using the same
    // temporary file.
    const QString temp = info.absoluteFilePath() + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));

    // libzip reads the buffers at zip_close, so they live in this list until then.
    std::list<QByteArray> parts;
    // Each name is a path inside the package and must agree with the content types and
    // relationships above. documentRels(1) stands for the one image listed at the end; a second
    // picture would need its own entry here and a higher count there.
    const std::vector<std::pair<const char*, QByteArray>> entries{
        {"[Content_Types].xml", QByteArray(kContentTypes)},
        {"_rels/.rels", QByteArray(kPackageRels)},
        {"docProps/core.xml", coreProperties(title)},
        {"word/document.xml", doc.xml()},
        {"word/styles.xml", QByteArray(kStyles)},
        {"word/_rels/document.xml.rels", documentRels(1)},
        {"word/media/image1.png", png(picture)},
    };
    int zerr = 0;
    zip_t* zip = zip_open(QFile::encodeName(temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!zip) {
        // After a failed open there is no archive to ask for a message, so the text is made from
        // the error code alone.
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(QStringLiteral("DOCX %1: %2").arg(filePath, why));
    }
    for (const auto& [name, data] : entries) {
        // The list keeps its own handle on the data, which shares the bytes instead of copying
        // them. The final 0 in the next call tells libzip not to free the buffer, so it stays
        // owned by the list.
        const QByteArray& kept = parts.emplace_back(data);
        zip_source_t* src = zip_source_buffer(zip, kept.constData(), zip_uint64_t(kept.size()), 0);
        if (!src || zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) < 0) {
            // A successful add passes the source on to the archive; after a failed one it still
            // belongs to the caller and is freed here.
            if (src) zip_source_free(src);
            // The message belongs to the archive handle and has to be copied before zip_discard
            // frees it.
            const QString why = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            QFile::remove(temp);
            return fail(QStringLiteral("DOCX %1: %2").arg(filePath, why));
        }
    }
    // The archive is written at this point, so a full disk or an unwritable folder may show up
    // only now. A failed close leaves the handle open, which is why it is discarded; after a
    // successful close it must not be touched again.
    if (zip_close(zip) < 0) {
        const QString why = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(temp);
        return fail(QStringLiteral("DOCX %1: %2").arg(filePath, why));
    }
    // Replace any older copy in one step, so a reader never sees half a file.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        // Only the temporary file is removed, and an older manual at the target path stays in
        // place.
        QFile::remove(temp);
        return fail(QStringLiteral("DOCX %1: cannot move the finished file into place").arg(filePath));
    }
    return true;
}

}  // namespace

// The short title goes into the file properties. The builder and the drawing belong together,
// since the agreement's text describes the data flow shown in that picture.
bool writeUserManualDocx(const QString& filePath, QString* error) {
    return writeDocx(filePath, QStringLiteral("用户协议"), &userAgreement, &dataFlowPicture, error);
}

// Pairs the instructions with the main screen sketch, whose numbered callouts they explain.
// Failures come back as in the function above.
bool writeInstallManualDocx(const QString& filePath, QString* error) {
    return writeDocx(filePath, QStringLiteral("使用说明书"), &instructions, &mainScreenPicture, error);
}

}  // namespace corvani::dev
