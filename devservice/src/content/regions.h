// China's administrative divisions, kept in the service's SQLite database.
#pragma once

#include <QJsonArray>
#include <QSqlDatabase>
#include <QString>

namespace corvani::dev {

// Creates table `region` (code, name, parent_code, level) with an index on parent_code, and fills it
// from the data file (lines "code<TAB>name<TAB>parent_code", top level with an empty parent) when the
// table is empty, in one transaction. A table that already has rows is left as it is.
bool ensureRegions(QSqlDatabase& db, const QString& dataFile, QString* error);

// Children of a division ordered by code, each {"code", "name"}; the top level for an empty code.
// Any text is taken literally as a code: unknown codes give an empty list.
QJsonArray regionChildren(QSqlDatabase& db, const QString& parentCode);

}  // namespace corvani::dev
