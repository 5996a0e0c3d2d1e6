// Scale-result records (`testResult` JSON text) of finished assessments, and the rows they give the
// PDF report's result table.
#pragma once

#include <QList>
#include <QString>

#include "report_pdf.h"

namespace corvani::dev {

// A full, plausible scale-result record for the scale, as compact JSON text; the same seed always gives
// the same record. Scales 1, 2 and 3 carry every field their record forms read, with the parts that
// are filled in at the console left open (empty texts, `referralStatus` 0, an empty symptom list);
// scales 5, 6 and 7 carry their item or domain scores and a `result`. Every record has a `month` and
// `generated` 0: the service sets `generated` when it has written the report. Unknown scales give
// "None", the text for an assessment without a result.
QString makeScaleResult(int scale, quint32 seed);

// The rows of the report's result table for a record; empty when the text is not a JSON object.
// Tolerates records edited at the console (missing or mistyped fields show as empty values).
QList<ReportScore> reportScoresFor(int scale, const QString& testResultJson);

// A one-paragraph conclusion for the report, from the record's own findings; empty when the text is
// not a JSON object.
QString reportConclusionFor(int scale, const QString& testResultJson);

// Display name of a scale code ("初筛", "AD8量表", ...); empty for unknown codes.
QString scaleDisplayName(int scale);

}  // namespace corvani::dev
