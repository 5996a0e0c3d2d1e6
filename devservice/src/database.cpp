/*
 * Gives each thread its own SQLite connection and its own cache of prepared statements, and brings
 * the schema up to date step by step. Sql takes its statement from the calling thread's cache,
 * then expects bind, exec and next in that order. Transaction brackets the statements its thread
 * runs meanwhile, and its commit raises a process-wide version number. The count and id-list
 * caches are shared between threads, each under its own mutex, and serve an entry only while its
 * stored version equals that number, so a write outdates them without touching them. The file path
 * must be configured before the first connection, as it is read at opening.
 */
#include "database.h"

#include <QAtomicInteger>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QThread>
#include <QUuid>
#include <cstdio>
#include <memory>

namespace corvani::dev {

namespace {

QString g_filePath;

// What one thread owns. Qt ties a connection to the thread that made it, so neither the handle nor
// a statement may be passed to another thread.
struct ThreadConnection {
    QString name;
    QSqlDatabase db;
    // Owned, keyed by the bytes of the SQL text. Entries stay until the thread ends, so texts
    // should come from a fixed set, with values bound rather than spliced in. Held by pointer, so
    // a rehash does not move a statement that an Sql object points at.
    QHash<QByteArray, QSqlQuery*> statements;
    ~ThreadConnection()
    {
        // The order matters: removeDatabase complains and leaves queries unusable while a
        // statement or a handle still refers to the connection. So the statements go first, then
        // the handle, then the registered name.
        qDeleteAll(statements);
        statements.clear();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

// Destroyed when its thread ends, which closes that thread's connection.
thread_local std::unique_ptr<ThreadConnection> t_connection;

// Each step brings the schema from version i to i + 1. Steps are only ever appended.
const char* const kMigrations[] = {
    // 1: the first schema
    R"SQL(
CREATE TABLE admin_user (
  id INTEGER PRIMARY KEY,
  login_name TEXT NOT NULL UNIQUE,
  user_name TEXT NOT NULL DEFAULT '',
  dept_name TEXT NOT NULL DEFAULT '',
  role_name TEXT NOT NULL DEFAULT '',
  status INTEGER NOT NULL DEFAULT 1,
  source INTEGER NOT NULL DEFAULT 2,
  logo TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  create_time INTEGER NOT NULL);
CREATE TABLE session (
  token_hash TEXT PRIMARY KEY,
  admin_id INTEGER NOT NULL REFERENCES admin_user(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL);
CREATE INDEX session_admin ON session(admin_id);
CREATE TABLE test_user (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  sex INTEGER NOT NULL,
  birthday INTEGER NOT NULL,
  phone TEXT NOT NULL,
  id_card TEXT NOT NULL DEFAULT '',
  hospital_id TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '',
  region_name TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  serial_number TEXT NOT NULL DEFAULT '',
  create_time INTEGER NOT NULL);
CREATE INDEX test_user_created ON test_user(create_time, id);
CREATE TABLE relative (
  id INTEGER PRIMARY KEY,
  test_user_id INTEGER NOT NULL REFERENCES test_user(id) ON DELETE CASCADE,
  relation INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  birthday INTEGER,
  education TEXT NOT NULL DEFAULT '',
  occupation TEXT NOT NULL DEFAULT '',
  UNIQUE (test_user_id, relation));
CREATE TABLE task (
  id INTEGER PRIMARY KEY,
  task_name TEXT NOT NULL,
  scale INTEGER NOT NULL,
  begin_time INTEGER NOT NULL,
  end_time INTEGER NOT NULL,
  test_user_ids TEXT NOT NULL,
  assess_config TEXT NOT NULL,
  test_count INTEGER NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  create_time INTEGER NOT NULL,
  admin_id INTEGER);
CREATE INDEX task_created ON task(create_time, id);
CREATE TABLE terminal (
  id INTEGER PRIMARY KEY,
  console_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (console_id, seq));
CREATE TABLE assess_record (
  id INTEGER PRIMARY KEY,
  task_id INTEGER,
  test_user_id INTEGER NOT NULL REFERENCES test_user(id) ON DELETE CASCADE,
  scale INTEGER NOT NULL,
  name TEXT NOT NULL,
  test_time INTEGER NOT NULL,
  report_time INTEGER,
  brain_file_path TEXT NOT NULL DEFAULT '',
  report_path TEXT NOT NULL DEFAULT '',
  test_result TEXT NOT NULL DEFAULT 'None',
  save_time INTEGER);
CREATE INDEX assess_record_user ON assess_record(test_user_id, id);
CREATE INDEX assess_record_time ON assess_record(test_time, id);
CREATE TABLE training_record (
  id INTEGER PRIMARY KEY,
  test_user_id INTEGER NOT NULL REFERENCES test_user(id) ON DELETE CASCADE,
  begin_time INTEGER NOT NULL,
  end_time INTEGER NOT NULL,
  score REAL NOT NULL,
  trains TEXT NOT NULL);
CREATE INDEX training_record_user ON training_record(test_user_id, id);
)SQL",
    // 2: covering indexes for the name and phone filters and the per-user report counts
    R"SQL(
CREATE INDEX IF NOT EXISTS test_user_name_phone ON test_user(name, phone);
CREATE INDEX IF NOT EXISTS assess_record_user_time ON assess_record(test_user_id, test_time);
)SQL",
    // 3: a task's progress counts its records
    R"SQL(
CREATE INDEX IF NOT EXISTS assess_record_task ON assess_record(task_id, test_user_id);
)SQL",
    // 4: the dashboard's figures without a pass over every record: totals kept by triggers, the age
    // bands and the trainings of a day counted on indexes
    R"SQL(
CREATE TABLE kept_count (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO kept_count SELECT 'test_user', count(*) FROM test_user;
INSERT INTO kept_count SELECT 'test_user.sex=1', count(*) FROM test_user WHERE sex = 1;
INSERT INTO kept_count SELECT 'test_user.sex=2', count(*) FROM test_user WHERE sex = 2;
INSERT INTO kept_count SELECT 'assess_record', count(*) FROM assess_record;
INSERT INTO kept_count SELECT 'training_record', count(*) FROM training_record;
CREATE TRIGGER test_user_counted AFTER INSERT ON test_user BEGIN
  UPDATE kept_count SET value = value + 1 WHERE name IN ('test_user', 'test_user.sex=' || NEW.sex);
END;
CREATE TRIGGER test_user_uncounted AFTER DELETE ON test_user BEGIN
  UPDATE kept_count SET value = value - 1 WHERE name IN ('test_user', 'test_user.sex=' || OLD.sex);
END;
CREATE TRIGGER test_user_sex_counted AFTER UPDATE OF sex ON test_user WHEN OLD.sex IS NOT NEW.sex BEGIN
  UPDATE kept_count SET value = value - 1 WHERE name = 'test_user.sex=' || OLD.sex;
  UPDATE kept_count SET value = value + 1 WHERE name = 'test_user.sex=' || NEW.sex;
END;
CREATE TRIGGER assess_record_counted AFTER INSERT ON assess_record BEGIN
  UPDATE kept_count SET value = value + 1 WHERE name = 'assess_record';
END;
CREATE TRIGGER assess_record_uncounted AFTER DELETE ON assess_record BEGIN
  UPDATE kept_count SET value = value - 1 WHERE name = 'assess_record';
END;
CREATE TRIGGER training_record_counted AFTER INSERT ON training_record BEGIN
  UPDATE kept_count SET value = value + 1 WHERE name = 'training_record';
END;
CREATE TRIGGER training_record_uncounted AFTER DELETE ON training_record BEGIN
  UPDATE kept_count SET value = value - 1 WHERE name = 'training_record';
END;
CREATE INDEX IF NOT EXISTS test_user_birthday ON test_user(birthday);
CREATE INDEX IF NOT EXISTS training_record_begin ON training_record(begin_time);
)SQL",
};

// The statements of a script: split at ";", except inside a trigger's BEGIN ... END.
QStringList statementsOf(const QString& script)
{
    QStringList statements;
    QString pending;
    // The split is purely textual: a migration must not hold a semicolon inside a quoted text or
    // an SQL comment.
    for (const QString& part : script.split(QLatin1Char(';'))) {
        pending += part;
        const QString statement = pending.trimmed();
        // For "CREATE TRIGGER t ... BEGIN UPDATE x ...; END;" the first part ends in the UPDATE,
        // so its semicolon is put back and the next part is joined on; now the text ends in END
        // and counts as one statement. A statement inside a trigger must therefore not itself end
        // in END, as a closing CASE would, and no SQL comment may stand before CREATE TRIGGER.
        if (statement.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive)
            && !statement.endsWith(QLatin1String("END"), Qt::CaseInsensitive)) {
            pending += QLatin1Char(';');
            continue;
        }
        // The line break after a script's last semicolon trims to nothing and is dropped here.
        if (!statement.isEmpty())
            statements.append(statement);
        pending.clear();
    }
    return statements;
}

// Runs the statements singly, because Qt's SQLite driver refuses several in one exec, and stops at
// the first failure. Statements that ran before it are not undone here; the caller's transaction
// does that.
bool execScript(QSqlDatabase& db, const QString& script, QString* error)
{
    for (const QString& statement : statementsOf(script)) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            if (error)
                *error = q.lastError().text() + QStringLiteral(" in: ") + statement.left(80);
            return false;
        }
    }
    return true;
}

}  // namespace

void Database::configure(const QString& filePath) { g_filePath = filePath; }

QString Database::filePath() { return g_filePath; }

// Opens on the first call in a thread and returns the same object afterwards. A failed open is
// logged but still yields a connection, so a caller that must know asks isOpen(), as migrate does.
QSqlDatabase& Database::connection()
{
    if (!t_connection) {
        auto c = std::make_unique<ThreadConnection>();
        // Connection names are shared by the whole process, and adding a name already in use
        // replaces the older connection; a fresh UUID keeps threads apart.
        c->name = QStringLiteral("corvani-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        c->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->name);
        c->db.setDatabaseName(g_filePath);
        // Lets a statement wait up to 10 seconds for another connection's lock before it fails as
        // busy. Options take effect at open(), so they are set before it.
        c->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!c->db.open())
            std::fprintf(stderr, "[ERROR] 无法打开数据库: %s\n", qPrintable(c->db.lastError().text()));
        QSqlQuery q(c->db);
        // Apart from the journal mode, which the file remembers, these hold per connection and
        // must be repeated for each one. Without foreign_keys=ON SQLite ignores the schema's ON
        // DELETE CASCADE. A negative cache_size counts KiB, so -32768 is 32 MiB.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                   "PRAGMA foreign_keys=ON", "PRAGMA cache_size=-32768",
                                   "PRAGMA temp_store=MEMORY", "PRAGMA mmap_size=268435456"})
            q.exec(QString::fromLatin1(pragma));
        t_connection = std::move(c);
    }
    return t_connection->db;
}

// A new database file reports 0, which makes migrate start from the first step.
int Database::schemaVersion()
{
    QSqlQuery q(connection());
    q.exec(QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

// Applies one step per transaction, so a step that fails leaves the file at the last finished
// version and the next run resumes there. A file at version 2 with four steps known runs
// kMigrations[2], then kMigrations[3], and ends at 4.
bool Database::migrate(QString* error)
{
    QSqlDatabase& db = connection();
    if (!db.isOpen()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    const int target = int(std::size(kMigrations));
    int version = schemaVersion();
    // A file from a newer program may have tables this one does not know, so it is refused
    // unchanged.
    if (version > target) {
        if (error)
            *error = QStringLiteral("数据库版本 %1 高于本程序支持的版本 %2").arg(version).arg(target);
        return false;
    }
    while (version < target) {
        QSqlQuery begin(db);
        begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!execScript(db, QString::fromUtf8(kMigrations[version]), error)
            || !QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=%1").arg(version + 1))) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        if (!QSqlQuery(db).exec(QStringLiteral("COMMIT"))) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        ++version;
    }
    return true;
}

// Finds or prepares the statement for this text. Two Sql objects with the same text on one thread
// share one QSqlQuery, and creating the second resets the first, so do not nest them, for instance
// by running the same text inside a loop over its own rows.
Sql::Sql(const char* text)
{
    // Called for its side effect: t_connection is null until the thread has asked for a connection
    // once.
    Database::connection();
    // A reference into the hash: a text not seen before gets a null entry, which the lines below
    // fill in place.
    QSqlQuery*& q = t_connection->statements[QByteArray(text)];
    if (!q) {
        q = new QSqlQuery(t_connection->db);
        // Rows can be walked once, front to back, which spares Qt from keeping those already read.
        q->setForwardOnly(true);
        if (!q->prepare(QString::fromUtf8(text)))
            std::fprintf(stderr, "[ERROR] SQL 预处理失败: %s\n%s\n",
                         qPrintable(q->lastError().text()), text);
    }
    m_query = q;
    m_query->finish();
}

namespace {
// Empty texts are stored as '' (a null QString would be bound as SQL NULL).
QVariant storable(const QVariant& v)
{
    // Just null strings are replaced, since NOT NULL text columns would refuse them. An invalid
    // QVariant passes through and is bound as NULL, the way to leave a nullable column such as
    // birthday empty.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QVariant(QStringLiteral(""));
    return v;
}
}  // namespace

// Values fill the placeholders from left to right across calls, so the order of the calls is the
// order in the SQL.
Sql& Sql::bind(const QVariant& value)
{
    m_query->addBindValue(storable(value));
    return *this;
}

Sql& Sql::bind(std::initializer_list<QVariant> values)
{
    for (const QVariant& v : values)
        m_query->addBindValue(storable(v));
    return *this;
}

bool Sql::exec()
{
    const bool ok = m_query->exec();
    if (!ok)
        std::fprintf(stderr, "[ERROR] SQL 执行失败: %s\n", qPrintable(m_query->lastError().text()));
    return ok;
}

QString Sql::error() const { return m_query->lastError().text(); }

// An SQL error and an empty result both give an invalid QVariant; the log tells them apart.
QVariant Sql::scalar()
{
    if (!exec() || !m_query->next())
        return {};
    // Copied out before finish(), which discards the row. Finishing here ends the read at once
    // instead of when the Sql object goes.
    const QVariant v = m_query->value(0);
    m_query->finish();
    return v;
}

namespace {
QAtomicInteger<quint64> g_dataVersion{1};
QMutex g_countMutex;
QHash<QString, QPair<quint64, qint64>> g_counts;
}  // namespace

// Transaction::commit raises the number after its COMMIT, so whoever reads the new number and then
// queries sees the committed rows.
quint64 dataVersion() { return g_dataVersion.loadAcquire(); }

void bumpDataVersion() { g_dataVersion.fetchAndAddOrdered(1); }

// On a miss *total keeps its old value. An outdated entry counts as a miss and stays until it is
// overwritten or the map is cleared.
bool CountCache::lookup(const QString& key, qint64* total)
{
    QMutexLocker lock(&g_countMutex);
    const auto it = g_counts.constFind(key);
    if (it == g_counts.cend() || it->first != dataVersion())
        return false;
    *total = it->second;
    return true;
}

// The version must be read before counting, not after. If it was 7 and a commit makes it 8 during
// the count, the total is stored under 7 and lookup rejects it; read afterwards, the old total
// would pass as current.
void CountCache::store(const QString& key, quint64 version, qint64 total)
{
    QMutexLocker lock(&g_countMutex);
    // Dropping the whole map keeps it bounded without tracking use; the cost is some recounting.
    if (g_counts.size() > 4096)
        g_counts.clear();
    g_counts.insert(key, {version, total});
}

namespace {
QMutex g_idMutex;
QHash<QString, QPair<quint64, IdListCache::List>> g_idLists;
// Sum of the lengths stored since the last clear. Replacing a key does not subtract the old list,
// so this is an upper bound: a list of 10,000 ids stored three times under one key counts 30,000.
qsizetype g_idTotal = 0;
}  // namespace

// Null means a miss. The list is shared and const, so a caller may go on reading it after the
// cache has dropped it.
IdListCache::List IdListCache::lookup(const QString& key)
{
    QMutexLocker lock(&g_idMutex);
    const auto it = g_idLists.constFind(key);
    if (it == g_idLists.cend() || it->first != dataVersion())
        return {};
    return it->second;
}

void IdListCache::store(const QString& key, quint64 version, List list)
{
    QMutexLocker lock(&g_idMutex);
    // Bounded: everything is dropped once the lists hold too many ids or are too many.
    if (g_idTotal + list->size() > 4'000'000 || g_idLists.size() >= 512) {
        // A list over the limit by itself is still stored after this, and the next store clears it
        // again.
        g_idLists.clear();
        g_idTotal = 0;
    }
    // Must come before the insert, which moves the list away.
    g_idTotal += list->size();
    g_idLists.insert(key, {version, std::move(list)});
}

// No lock is held while fill runs, so a slow query does not block other keys; two threads that
// miss together both run it and the later store stays. A failed fill stores nothing.
IdListCache::List IdListCache::get(const QString& key, const std::function<bool(QList<qint64>&)>& fill)
{
    // Tests the pointer, so a cached list without ids is a hit.
    if (List cached = lookup(key))
        return cached;
    // Taken before fill, so a commit during the query outdates the result.
    const quint64 version = dataVersion();
    auto list = std::make_shared<QList<qint64>>();
    if (!fill(*list))
        return {};
    store(key, version, list);
    return list;
}

// A failed exec leaves out as it was. The signature suits the fill of IdListCache::get.
bool Sql::appendIds(QList<qint64>& out)
{
    if (!exec())
        return false;
    while (m_query->next())
        out.append(m_query->value(0).toLongLong());
    return true;
}

// IMMEDIATE takes the write lock here, so waiting for another writer happens before any work
// rather than midway. SQLite does not nest transactions: a second one on the same thread fails to
// begin, and ok() tells.
Transaction::Transaction()
{
    QSqlQuery q(Database::connection());
    m_open = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!m_open)
        std::fprintf(stderr, "[ERROR] 无法开始事务: %s\n", qPrintable(q.lastError().text()));
}

// Checks m_open so that an object whose BEGIN failed does not roll back an outer transaction on
// the same connection.
Transaction::~Transaction()
{
    if (m_open)
        QSqlQuery(Database::connection()).exec(QStringLiteral("ROLLBACK"));
}

bool Transaction::commit()
{
    if (!m_open)
        return false;
    QSqlQuery q(Database::connection());
    const bool ok = q.exec(QStringLiteral("COMMIT"));
    // Cleared whatever the outcome, so the destructor does not roll back a second time.
    m_open = false;
    // Comes after the COMMIT: raised earlier, another thread could cache the old rows under the
    // new number. After a failed commit it costs no more than refilled caches.
    bumpDataVersion();
    if (!ok) {
        std::fprintf(stderr, "[ERROR] 提交事务失败: %s\n", qPrintable(q.lastError().text()));
        // A failed COMMIT can leave the transaction open, which would make the thread's next BEGIN
        // fail.
        QSqlQuery(Database::connection()).exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}

}  // namespace corvani::dev
