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

// Writes an A4 PDF report. Chinese text is set in a CJK font from the system's Noto CJK files; when
// none can be loaded, nothing is written and *error says so. Needs a QGuiApplication (offscreen is
// enough). The file is written to a temporary name first and renamed, so a half-written report never
// appears under filePath.
bool writeReportPdf(const ReportContent& content, const QString& filePath, QString* error);

// The CJK font family used for reports, loading it on first use; empty (with *error set) when no
// CJK font file can be found or loaded.
QString reportFontFamily(QString* error = nullptr);

}  // namespace corvani::dev
