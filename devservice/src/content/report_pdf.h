// PDF assessment reports written by the development service for finished assessments.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvani::dev {

struct ReportScore {
    QString label;
    QString value;
};

struct ReportContent {
    QString testUserName;
    QString sexLabel;
    int age = 0;
    QString phone;
    int scaleId = 0;
    QString scaleName;
    QDateTime testTime;
    QDateTime reportTime;
    QList<ReportScore> scores;   // rows of the result table
    QString conclusion;          // free text; may be empty
    QList<double> chartSamples;  // one line chart (e.g. EEG power over time)
};

// Writes an A4 PDF report (identity, result table, optional line chart, conclusion; further pages as
// needed). Chinese text is set in a CJK font made from Debian's Noto CJK files (fonts-noto-cjk); when
// none can be loaded, nothing is written and *error says so. Needs a QGuiApplication (offscreen is
// enough); may be called from any thread. Missing folders are created; the file appears under
// filePath only once complete.
bool writeReportPdf(const ReportContent& content, const QString& filePath, QString* error);

// The CJK font family used for reports and the manuals' pictures, loaded on first use (about a
// second or two; call it at start-up to take that off the first report); empty with *error set when no CJK
// font file can be found or loaded.
QString reportFontFamily(QString* error = nullptr);

}  // namespace corvani::dev
