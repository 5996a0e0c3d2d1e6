// Data of a fresh installation: accounts, demonstration test users with relatives, tasks, assessment
// and training records with their files; the about page's manuals; bulk data for benchmarks.
#pragma once

#include <QString>

#include "settings.h"

namespace corvani::dev {

// Fills an empty database (no accounts yet) with the demonstration data. Needs the region table.
bool seedIfEmpty(const Settings& settings, const QString& filesRoot, QString* error);

// Writes files/manuals/user-agreement.docx and doctor.docx when they are missing.
bool ensureManuals(const QString& filesRoot, QString* error);

// Adds the given numbers of synthetic test users and assessment records (no files) for load tests.
bool benchSeed(qint64 users, qint64 records, QString* error);

}  // namespace corvani::dev
