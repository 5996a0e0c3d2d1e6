#include "content/report_font.h"
#include "content/report_pdf.h"

#include <QFile>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace corvani::dev;

namespace {

ReportContent sampleReport() {
    ReportContent c;
    c.testUserName = QStringLiteral("王小月");
    c.sexLabel = QStringLiteral("男");
    c.age = 4;
    c.phone = QStringLiteral("13800138000");
    c.scaleId = 6;
    c.scaleName = QStringLiteral("语言能力量表");
    c.testTime = QDateTime(QDate(2026, 3, 9), QTime(9, 30));
    c.reportTime = QDateTime(QDate(2026, 3, 9), QTime(9, 55));
    c.scores = {{QStringLiteral("词汇理解"), QStringLiteral("86")}, {QStringLiteral("语法"), QStringLiteral("72")}};
    c.conclusion = QStringLiteral("语言能力轻度落后，建议家庭语言训练并定期复查。");
    for (int i = 0; i < 120; ++i) c.chartSamples << 20 + 8 * std::sin(i / 9.0);
    return c;
}

// Text of the PDF as a reader extracts it; empty when pdftotext is missing.
QString pdfText(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return {};
    QProcess p;
    p.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const auto& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

}  // namespace

TEST(ReportPdf, WritesAPdfWhoseChineseTextCanBeRead) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reports/2026/r1.pdf"));  // folders are created
    QString error;
    ASSERT_TRUE(writeReportPdf(sampleReport(), path, &error)) << error.toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF-"));

    const QString text = pdfText(path);
    // 小, 月, 日 and 目 share their glyphs with radical code points in the font; the text read back must
    // still be the ideographs.
    for (const char* expected : {"王小月", "语言能力量表", "评估报告", "词汇理解", "建议家庭语言训练", "13800138000",
                                 "2026-03-09 09:30:00", "脑电功率变化趋势", "项目", "日期"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_EQ(pageCount(path), 1);
}

TEST(ReportPdf, NamesReadBackAsWrittenNotAsTheRadicalsThatShareTheirGlyphs) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // 小 月 大 力 一 山 each share their glyph with a Kangxi radical (⼩ ⽉ ⼤ ⼒ ⼀ ⼭).
    QTemporaryDir dir;
    for (const char* name : {"王小月", "李大力", "赵一山"}) {
        ReportContent c = sampleReport();
        c.testUserName = QString::fromUtf8(name);
        c.conclusion = QStringLiteral("%1：建议三个月后复查。").arg(c.testUserName);
        const QString path = dir.filePath(c.testUserName + QStringLiteral(".pdf"));
        QString error;
        ASSERT_TRUE(writeReportPdf(c, path, &error)) << error.toStdString();
        const QString text = pdfText(path);
        EXPECT_EQ(text.count(c.testUserName), 2) << name << "\n" << text.toStdString();
        for (const QChar ch : text)
            EXPECT_FALSE((ch.unicode() >= 0x2E80 && ch.unicode() <= 0x2FDF) || (ch.unicode() >= 0x31C0 && ch.unicode() <= 0x31EF))
                << name << ": U+" << QString::number(ch.unicode(), 16).toStdString() << " in\n" << text.toStdString();
    }
}

TEST(ReportPdf, LongResultsContinueOnFurtherPages) {
    ReportContent c = sampleReport();
    c.scores.clear();
    for (int i = 1; i <= 60; ++i)
        c.scores.append({QStringLiteral("条目%1").arg(i), QStringLiteral("很长的结果说明文字，").repeated(i % 5 + 1)});
    c.conclusion = QStringLiteral("结论段落。").repeated(400);
    c.chartSamples.clear();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    QString error;
    ASSERT_TRUE(writeReportPdf(c, path, &error)) << error.toStdString();
    EXPECT_GE(pageCount(path), 3);
    const QString text = pdfText(path);
    if (!text.isEmpty()) {
        EXPECT_TRUE(text.contains(QStringLiteral("条目60")));
        EXPECT_FALSE(text.contains(QStringLiteral("脑电功率变化趋势"))) << "no chart without samples";
    }
}

TEST(ReportPdf, ReportsCanBeWrittenFromSeveralThreadsAtOnce) {
    // The service writes reports on worker threads; the first use also loads the font.
    QTemporaryDir dir;
    bool ok[3] = {false, false, false};
    QString errors[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            ReportContent c = sampleReport();
            c.testUserName = QStringLiteral("线程%1").arg(i);
            ok[i] = writeReportPdf(c, dir.filePath(QStringLiteral("t%1.pdf").arg(i)), &errors[i]);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ok[i]) << errors[i].toStdString();
        const QString text = pdfText(dir.filePath(QStringLiteral("t%1.pdf").arg(i)));
        if (!text.isEmpty()) {
            EXPECT_TRUE(text.contains(QStringLiteral("线程%1").arg(i)));
        }
    }
}

TEST(ReportPdf, EmptyOrOddContentStillGivesAReport) {
    ReportContent c;  // nothing filled in
    c.chartSamples = {NAN, 5.0};
    QTemporaryDir dir;
    QString error;
    EXPECT_TRUE(writeReportPdf(c, dir.filePath(QStringLiteral("empty.pdf")), &error)) << error.toStdString();
    c.chartSamples = {3.0, 3.0, 3.0};  // flat line
    EXPECT_TRUE(writeReportPdf(c, dir.filePath(QStringLiteral("flat.pdf")), &error)) << error.toStdString();
}

TEST(ReportPdf, UnwritablePlaceFailsWithAReasonAndLeavesNoFile) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_FALSE(writeReportPdf(sampleReport(), blocker + QStringLiteral("/r.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(blocker + QStringLiteral("/r.pdf")));
}

TEST(ReportFont, DataThatIsNotAUsableFontIsRefused) {
    struct Case { const char* what; QByteArray bytes; };
    QByteArray noTables("\x00\x01\x00\x00\x00\x00", 6);
    QByteArray cut = QByteArray("ttcf\x00\x01\x00\x00\x00\x00\x00\x02", 12);
    const Case cases[] = {
        {"empty", {}},
        {"text", "hello, this is not a font"},
        {"collection header cut short", cut},
        {"font without tables", noTables},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_TRUE(makeReportFont(c.bytes, QStringLiteral(" SC"), QStringLiteral("F"), QStringLiteral("Regular"),
                                   &error)
                        .isEmpty())
            << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(ReportFont, KeepsTheIdeographsDropsOnlyTheRadicalsSharingTheirGlyphsAndTakesItsOwnName) {
    QFile file(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"));
    if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    QString error;
    const QByteArray font =
        makeReportFont(file.readAll(), QStringLiteral(" SC"), QStringLiteral("Test Report CJK"), QStringLiteral("Bold"), &error);
    ASSERT_FALSE(font.isEmpty()) << error.toStdString();

    const QRawFont raw(font, 24);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), QStringLiteral("Test Report CJK"));
    EXPECT_EQ(raw.styleName(), QStringLiteral("Bold"));
    for (const char32_t ideograph : {U'月', U'一', U'大', U'王', U'赵', U'A', U'：'}) {
        EXPECT_TRUE(raw.supportsCharacter(ideograph)) << quint32(ideograph);
        const auto glyphs = raw.glyphIndexesForString(QString::fromUcs4(&ideograph, 1));
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_FALSE(raw.pathForGlyph(glyphs[0]).isEmpty()) << quint32(ideograph);
    }
    // Radicals drawn like 月, 一 and 大 go; a radical form of its own (⺀) stays.
    for (const char32_t radical : {U'\u2F49', U'\u2F00', U'\u2F24'}) EXPECT_FALSE(raw.supportsCharacter(radical)) << quint32(radical);
    EXPECT_TRUE(raw.supportsCharacter(U'\u2E80'));
}
