// SQLite storage: one connection per thread, the schema and its migrations.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <functional>
#include <memory>

namespace corvani::dev {

class Database {
public:
    // Sets the database file for every connection opened afterwards (call once, before any thread
    // asks for a connection).
    static void configure(const QString& filePath);
    static QString filePath();

    // The calling thread's connection, opened with the service's pragmas on first use.
    static QSqlDatabase& connection();

    // Creates or migrates the schema. Returns false (with *error) when the database cannot be used.
    static bool migrate(QString* error);
    static int schemaVersion();
};

// A prepared statement cached per thread and SQL text; bind the values in order, then run.
class Sql {
public:
    explicit Sql(const char* text);
    ~Sql() { m_query->finish(); }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    Sql& bind(const QVariant& value);
    Sql& bind(std::initializer_list<QVariant> values);
    bool exec();          // false on an SQL error (logged)
    bool next() { return m_query->next(); }
    QVariant value(int i) const { return m_query->value(i); }
    qint64 lastInsertId() const { return m_query->lastInsertId().toLongLong(); }
    int rowsAffected() const { return m_query->numRowsAffected(); }
    QString error() const;
    // Runs and returns the first column of the first row (invalid when there is none).
    QVariant scalar();
    // Runs and appends the first column of every row as an id; false on an SQL error.
    bool appendIds(QList<qint64>& out);

private:
    QSqlQuery* m_query;
};

// Bumped by every committed write; cached figures (such as the totals of paged lists) are valid
// only for the version they were computed at.
quint64 dataVersion();
void bumpDataVersion();

// Totals of paged lists by query key, kept while no write happened since they were counted.
class CountCache {
public:
    static bool lookup(const QString& key, qint64* total);
    static void store(const QString& key, quint64 version, qint64 total);
};

// Ordered ids matching a filtered list query (all pages), kept while no write happened since.
class IdListCache {
public:
    using List = std::shared_ptr<const QList<qint64>>;
    static List lookup(const QString& key);
    static void store(const QString& key, quint64 version, List list);
    // The cached list, or one made by fill (and kept); null when fill fails.
    static List get(const QString& key, const std::function<bool(QList<qint64>&)>& fill);
};

// BEGIN IMMEDIATE ... COMMIT on the thread's connection; rolls back unless committed.
class Transaction {
public:
    Transaction();
    ~Transaction();
    bool ok() const { return m_open; }
    bool commit();

private:
    bool m_open = false;
};

}  // namespace corvani::dev
