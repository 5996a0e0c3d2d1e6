// Prints what the reports' CJK font costs: preparing the font from the Noto CJK collection, the first
// use (both faces prepared and loaded into Qt), and writing one report once the font is loaded. Medians
// of a few runs. Not a test: it never fails on a time.
#include "content/report_font.h"
#include "content/report_pdf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace corvani::dev;

namespace {

// Needs at least one run. Stops at the first failing run and returns -1, which no elapsed time can
// equal. For an odd number of runs the middle element is the true median: index 2 of 5, index 3 of
// 7. A single slow run therefore hardly moves the result.
double medianMs(int runs, const std::function<bool()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!run()) return -1;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

ReportContent sampleReport() {
    ReportContent c;
    c.testUserName = QStringLiteral("王小月");
    c.sexLabel = QStringLiteral("女");
    c.age = 6;
    c.phone = QStringLiteral("13800138000");
    c.scaleId = 6;
    c.scaleName = QStringLiteral("语言能力量表");
    c.testTime = QDateTime(QDate(2026, 3, 9), QTime(9, 30));
    c.reportTime = QDateTime(QDate(2026, 3, 9), QTime(9, 55));
    c.scores = {{QStringLiteral("词汇理解"), QStringLiteral("86")}, {QStringLiteral("语法"), QStringLiteral("72")},
                {QStringLiteral("总分"), QStringLiteral("158")}};
    c.conclusion = QStringLiteral("语言能力轻度落后，建议家庭语言训练并定期复查。");
    // A wave between 12 and 28, long enough to give the chart something to draw.
    for (int i = 0; i < 600; ++i) c.chartSamples << 20 + 8 * std::sin(i / 9.0);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before QGuiApplication is constructed, because the platform plugin is chosen
    // there. A value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString fontPath = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    QFile file(fontPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(fontPath), qPrintable(file.errorString()));
        return 1;
    }
    // Read once, outside the timed function, so that disk access is not counted as font
    // preparation.
    const QByteArray collection = file.readAll();
    QByteArray font;
    QString error;
    const double fontMs = medianMs(5, [&] {
        // The result is assigned to the outer variable so that the size of the last font can be
        // printed below.
        font = makeReportFont(collection, QStringLiteral(" SC"), QStringLiteral("Bench CJK"), QStringLiteral("Regular"),
                              &error);
        return !font.isEmpty();
    });
    if (fontMs < 0) {
        std::fprintf(stderr, "makeReportFont failed: %s\n", qPrintable(error));
        return 1;
    }

    QElapsedTimer t;
    t.start();
    // Must come before the first report is written; otherwise the report would pay for loading the
    // font. It is timed once without a median, since later calls are no longer a first use.
    if (reportFontFamily(&error).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double firstUseMs = t.nsecsElapsed() / 1e6;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.pdf"));
    // All seven runs write to the same path, so from the second on they replace an existing file.
    // Building the sample content is part of the measured time.
    const double reportMs = medianMs(7, [&] { return writeReportPdf(sampleReport(), path, &error); });
    if (reportMs < 0) {
        std::fprintf(stderr, "report failed: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("source collection:        %.1f MB\n", collection.size() / 1e6);
    // Sizes are in decimal units: 1e6 bytes to the MB, 1e3 to the kB.
    std::printf("makeReportFont (median 5): %.0f ms, %.1f MB font\n", fontMs, font.size() / 1e6);
    std::printf("first use (both faces):   %.0f ms\n", firstUseMs);
    std::printf("one report (median 7):    %.0f ms, %.0f kB\n", reportMs, QFileInfo(path).size() / 1e3);
    return 0;
}
