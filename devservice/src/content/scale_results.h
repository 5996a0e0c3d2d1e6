// Scale-result records (`testResult` JSON text) of finished assessments, and the rows they give the
// PDF report's result table.
#pragma once

#include <QList>
#include <QString>

#include "report_pdf.h"

namespace corvani::dev {

// A full, plausible scale-result record for the scale, as compact JSON text; the same seed always gives
// the same record. Scales 1, 2 and 3 carry every field their record forms read; scales 5, 6 and 7
// carry a score summary. Every record has `generated` 0 and a `month`. Unknown scales give "None".
QString makeScaleResult(int scale, quint32 seed);

// The rows of the report's result table for a record; empty when the text is not a JSON object.
QList<ReportScore> reportScoresFor(int scale, const QString& testResultJson);

// Display name of a scale code ("初筛", "AD8量表", ...); empty for unknown codes.
QString scaleDisplayName(int scale);

}  // namespace corvani::dev
