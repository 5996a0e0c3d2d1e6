/*
 * Fills the region table from a tab-separated file once and then answers lookups of a division's
 * children from it. ensureRegions has to succeed on a database before regionChildren can find
 * anything there. It creates the table, returns early if rows exist, and otherwise loads the file
 * and builds the index in one transaction. Qt manages the connection and the transaction, while
 * the inserts go through the raw SQLite handle of that same connection, so a Qt rollback undoes
 * them. Errors travel as text through an optional error pointer.
 */
#include "regions.h"

#include <QByteArrayView>
#include <QFile>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace corvani::dev {

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// On failure the message starts with the statement up to its first parenthesis, so a failed table
// creation reads "CREATE TABLE IF NOT EXISTS region: " and then the driver's text, without the
// column list.
bool exec(QSqlQuery& query, const QString& sql, QString* error) {
    if (query.exec(sql)) return true;
    setError(error, QStringLiteral("%1: %2").arg(sql.section(QLatin1Char('('), 0, 0).trimmed(),
                                                 query.lastError().text()));
    return false;
}

// An empty view gives false, so a caller needs no emptiness check of its own.
bool allDigits(QByteArrayView v) {
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return !v.isEmpty();
}

bool validCode(QByteArrayView v) { return (v.size() == 6 || v.size() == 12) && allDigits(v); }

}  // namespace

bool ensureRegions(QSqlDatabase& db, const QString& dataFile, QString* error) {
    if (!db.isOpen()) {
        setError(error, QStringLiteral("region: database is not open"));
        return false;
    }
    QSqlQuery query(db);
    if (!exec(query,
              QStringLiteral("CREATE TABLE IF NOT EXISTS region (code TEXT PRIMARY KEY, name TEXT NOT NULL, "
                             "parent_code TEXT NOT NULL, level INTEGER NOT NULL) WITHOUT ROWID"),
              error))
        return false;
    const QString createIndex =
        QStringLiteral("CREATE INDEX IF NOT EXISTS region_parent_code ON region (parent_code)");
    // One row is enough to tell a filled table from an empty one. A failed import leaves the table
    // empty, so the next call tries the import again.
    if (!exec(query, QStringLiteral("SELECT 1 FROM region LIMIT 1"), error)) return false;
    if (query.next()) {  // filled before: the table is the service's from now on
        query.finish();
        // The index is still ensured here, since the table may hold rows without having it.
        return exec(query, createIndex, error);
    }
    query.finish();

    QFile file(dataFile);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("region data file %1: %2").arg(dataFile, file.errorString()));
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();

    sqlite3* handle = nullptr;
    const QVariant h = db.driver()->handle();
    // The variant stores the pointer itself, so constData() points to a sqlite3*. The type name is
    // checked first because another driver's handle read this way would be garbage. The connection
    // stays the owner: this handle must not be closed here.
    if (qstrcmp(h.typeName(), "sqlite3*") == 0) handle = *static_cast<sqlite3* const*>(h.constData());
    if (!handle) {
        setError(error, QStringLiteral("region: the database is not an SQLite connection"));
        return false;
    }
    if (!db.transaction()) {
        setError(error, QStringLiteral("region: cannot begin transaction: %1").arg(db.lastError().text()));
        return false;
    }
    // Over half a million rows: bound straight from the file's bytes through one prepared statement,
    // inside the transaction, so that a damaged file leaves the table as empty as it was.
    sqlite3_stmt* stmt = nullptr;
    QString failure;
    if (sqlite3_prepare_v2(handle, "INSERT INTO region (code, name, parent_code, level) VALUES (?, ?, ?, ?)", -1,
                           &stmt, nullptr) != SQLITE_OK)
        failure = QStringLiteral("region: %1").arg(QString::fromUtf8(sqlite3_errmsg(handle)));
    qsizetype pos = 0;
    int lineNo = 0;
    int rows = 0;
    while (failure.isEmpty() && pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        // The last line may lack a newline. It then ends at data.size(), and pos becomes one more
        // than that, which ends the loop.
        if (end < 0) end = data.size();
        QByteArrayView line(data.constData() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        QByteArrayView fields[4];
        int n = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= line.size() && n < 4; ++i) {
            if (i == line.size() || line[i] == '\t') {
                fields[n++] = line.sliced(start, i - start);
                start = i + 1;
            }
        }
        // The test on start rejects a fifth column. With a 6-digit code, name X, empty parent and
        // level 1, the line has 11 bytes, the last field ends at i = 11 and start becomes 12,
        // above 11. One more tab makes the size 12, so start is no longer greater and the line
        // fails.
        const bool shapeOk = n == 4 && start > line.size() && validCode(fields[0]) && !fields[1].isEmpty() &&
                             (fields[2].isEmpty() || validCode(fields[2])) && fields[3].size() == 1 &&
                             fields[3][0] >= '1' && fields[3][0] <= '5';
        if (!shapeOk) {
            failure = QStringLiteral("region data file %1, line %2: expected code<TAB>name<TAB>parent<TAB>level")
                          .arg(dataFile)
                          .arg(lineNo);
            break;
        }
        const auto bindText = [&](int index, QByteArrayView v) {
            // SQLITE_STATIC makes SQLite read the text in place without copying, so data must stay
            // alive and unchanged until the statement is finalized. An empty parent still has a
            // non-null pointer here and is bound as empty text, which the NOT NULL column accepts.
            return sqlite3_bind_text(stmt, index, v.data(), int(v.size()), SQLITE_STATIC);
        };
        int rc = bindText(1, fields[0]);
        if (rc == SQLITE_OK) rc = bindText(2, fields[1]);
        if (rc == SQLITE_OK) rc = bindText(3, fields[2]);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 4, fields[3][0] - '0');
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        // An insert returns no rows, so success is SQLITE_DONE. A code that occurs twice breaks
        // the primary key and ends the import here with its line number.
        if (rc != SQLITE_DONE) {
            failure = QStringLiteral("region data file %1, line %2: %3")
                          .arg(dataFile)
                          .arg(lineNo)
                          .arg(QString::fromUtf8(sqlite3_errmsg(handle)));
            break;
        }
        // A stepped statement refuses new bindings until it is reset.
        sqlite3_reset(stmt);
        ++rows;
    }
    // Finalized before the transaction ends, on success and failure alike. If preparing failed,
    // stmt is null and this does nothing.
    sqlite3_finalize(stmt);
    if (failure.isEmpty() && rows == 0)
        failure = QStringLiteral("region data file %1 holds no divisions").arg(dataFile);
    if (!failure.isEmpty()) {
        db.rollback();
        setError(error, failure);
        return false;
    }
    // The index is built once over the sorted data, which is faster than keeping it up row by row.
    QSqlQuery indexQuery(db);
    // Still inside the transaction, so a failure here also takes the imported rows back.
    if (!exec(indexQuery, createIndex, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        setError(error, QStringLiteral("region: commit failed: %1").arg(db.lastError().text()));
        db.rollback();
        return false;
    }
    return true;
}

// The code is bound as a value, so quotes in it cannot change the statement. A failed query gives
// the same empty list as a division without children.
QJsonArray regionChildren(QSqlDatabase& db, const QString& parentCode) {
    QJsonArray out;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT code, name FROM region WHERE parent_code = ? ORDER BY code")))
        return out;
    // A null text would bind as SQL NULL and match nothing; the top level is stored as ''.
    query.addBindValue(parentCode.isNull() ? QStringLiteral("") : parentCode);
    if (!query.exec()) return out;
    while (query.next())
        out.append(QJsonObject{{QStringLiteral("code"), query.value(0).toString()},
                               {QStringLiteral("name"), query.value(1).toString()}});
    return out;
}

}  // namespace corvani::dev
