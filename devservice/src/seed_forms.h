// Assessment records of scales 1, 2 and 3 in every state that their record and referral forms show
// differently: not yet saved and saved from the print centre, with and without referral, every
// result, and the developmental-quotient bands and autism rating verdicts at their bounds.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace corvani::dev {

// Adds the records (with a finished task each) for the given demonstration test users, inside the
// caller's transaction, and appends their ids to `recordIds` so that their reports get written.
// Marks a scale-result record as the print centre saves it: `edited` 1, its printed heading, the
// whole month and the fields the record operation adds.
void markSavedForm(QJsonObject& result, int scale, qint64 userId, qint64 recordId, const QString& taskName,
                   qint64 saveTime);

bool seedFormRecords(const QList<qint64>& userIds, const QStringList& userNames, QList<qint64>& recordIds,
                     QString* error);

}  // namespace corvani::dev
