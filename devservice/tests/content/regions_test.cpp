/*
 * Tests filling the region table from a tab-separated file and listing the children of a code. The
 * RegionData tests share one database, filled once from the real data file, and they only query
 * it. The other tests write small files of their own and import them into fresh databases, to see
 * what is accepted, refused or kept. Db wraps the connection, and its object must go before the
 * temporary directory that holds the database file.
 */
#include "content/regions.h"

#include <QFile>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

using namespace corvani::dev;

namespace {

// One SQLite connection per test, named uniquely, removed when the test ends.
class Db {
public:
    // Qt keeps connections in a registry by name, and reusing a name would replace the earlier
    // connection. A new UUID lets several Db objects exist side by side.
    explicit Db(const QString& path) : name_(QUuid::createUuid().toString()) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.open();
    }
    ~Db() {
        db_.close();
        // The member is itself a handle to the connection, so it is replaced by an empty one
        // before removeDatabase; otherwise the connection would still count as in use.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase& get() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// Returns -1 when the query yields no row, for example because the table does not exist, which
// keeps that apart from an empty table with 0.
int count(QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM region"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Gives a null string when the code is not in the list, so comparing with an expected name fails.
QString findName(const QJsonArray& list, const QString& code) {
    for (const auto& v : list)
        if (v.toObject().value(QStringLiteral("code")).toString() == code)
            return v.toObject().value(QStringLiteral("name")).toString();
    return {};
}

// Replaces the old contents, since WriteOnly truncates. The file is flushed and closed when f goes
// out of scope, before the caller imports it. The return type must be void because ASSERT_TRUE
// returns without a value.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// The real region file, imported once into a database shared by the tests of this suite.
class RegionData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        db_ = new Db(dir_->filePath(QStringLiteral("regions.db")));
        QString error;
        // The outcome is stored rather than asserted, so that SetUp can report it in each test of
        // the suite.
        ok_ = ensureRegions(db_->get(), QStringLiteral(CORVANI_REGION_DATA_FILE), &error);
        error_ = error.toStdString();
    }
    static void TearDownTestSuite() {
        // The database is closed first, then the directory with its file is deleted.
        delete db_;
        delete dir_;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << error_; }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline Db* db_ = nullptr;
    static inline bool ok_ = false;
    static inline std::string error_;
};

TEST_F(RegionData, PathFromProvinceToTownshipFollowsTheCodeScheme) {
    auto& db = db_->get();
    const QJsonArray top = regionChildren(db, QString());
    // A range instead of an exact number, so the test does not depend on how many top-level
    // divisions the data file lists.
    EXPECT_GE(top.size(), 31);
    EXPECT_LE(top.size(), 35);
    EXPECT_EQ(findName(top, QStringLiteral("130000")), QStringLiteral("河北省"));
    EXPECT_EQ(regionChildren(db, QStringLiteral("")), top) << "empty and null parent both mean top level";

    // Each row's code is the parent of the next row, so the three lookups walk down one branch.
    struct Step { const char* parent; const char* code; const char* name; };
    const Step path[] = {
        {"130000", "131100", "衡水市"},
        {"131100", "131102", "桃城区"},
        {"131102", "131102001000", "河西街道"},
    };
    for (const auto& s : path) {
        const QJsonArray kids = regionChildren(db, QString::fromLatin1(s.parent));
        EXPECT_EQ(findName(kids, QString::fromLatin1(s.code)), QString::fromUtf8(s.name)) << s.parent;
    }

    // Villages: twelve digits beginning with their township's nine significant digits.
    const QJsonArray villages = regionChildren(db, QStringLiteral("131102001000"));
    ASSERT_FALSE(villages.isEmpty());
    for (const auto& v : villages) {
        const QString code = v.toObject().value(QStringLiteral("code")).toString();
        EXPECT_EQ(code.size(), 12);
        // The township 131102001000 has the significant digits 131102001; the last three digits
        // are left to number its villages.
        EXPECT_TRUE(code.startsWith(QStringLiteral("131102001"))) << code.toStdString();
    }
}

TEST_F(RegionData, ChildrenAreOrderedByCodeAndCarryOnlyCodeAndName) {
    const QJsonArray kids = regionChildren(db_->get(), QStringLiteral("130000"));
    ASSERT_GT(kids.size(), 5);
    // Siblings here have codes of equal length, so comparing them as text gives numeric order. The
    // strict comparison also rules out duplicates.
    for (qsizetype i = 1; i < kids.size(); ++i)
        EXPECT_LT(kids[i - 1].toObject().value(QStringLiteral("code")).toString(),
                  kids[i].toObject().value(QStringLiteral("code")).toString());
    // keys() returns the names sorted, and comparing the whole list makes an additional field
    // fail.
    EXPECT_EQ(kids[0].toObject().keys(), (QStringList{QStringLiteral("code"), QStringLiteral("name")}));
}

TEST_F(RegionData, CitiesWithoutCountiesHaveTownshipsDirectlyBelow) {
    // 东莞市 has no county level; the township list must still be reachable and the code unique.
    const QJsonArray kids = regionChildren(db_->get(), QStringLiteral("441900"));
    ASSERT_FALSE(kids.isEmpty());
    // Twelve digits mark a township, directly below a six-digit city code.
    EXPECT_EQ(kids[0].toObject().value(QStringLiteral("code")).toString().size(), 12);
}

// The parent must be compared as a plain value: neither quotes nor the % wildcard may have any
// effect. The final lookup shows that the table still has its rows.
TEST_F(RegionData, UnknownOrHostileParentCodesGiveAnEmptyList) {
    for (const char* text : {"999999", "130000' OR '1'='1", "%", "1300%", "'; DROP TABLE region; --"})
        EXPECT_TRUE(regionChildren(db_->get(), QString::fromLatin1(text)).isEmpty()) << text;
    EXPECT_FALSE(regionChildren(db_->get(), QStringLiteral("130000")).isEmpty()) << "table still intact";
}

TEST(Regions, FilledOnceAndLeftAloneAfterwards) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("r.tsv"));
    // The fields are code, name, parent and level, and an empty parent means top level. The second
    // line ends in CR LF and a blank line follows; both must be tolerated, leaving two rows.
    writeFile(data, "130000\t河北省\t\t1\n131100\t衡水市\t130000\t2\r\n\n");
    Db db(dir.filePath(QStringLiteral("a.db")));
    QString error;
    ASSERT_TRUE(ensureRegions(db.get(), data, &error)) << error.toStdString();
    EXPECT_EQ(count(db.get()), 2);
    EXPECT_EQ(findName(regionChildren(db.get(), QStringLiteral("130000")), QStringLiteral("131100")),
              QStringLiteral("衡水市"));

    // A second start with a different file keeps what is there.
    writeFile(data, "110000\t北京市\t\t1\n");
    // The call succeeds without importing: the new file has one row, but the count stays at 2.
    ASSERT_TRUE(ensureRegions(db.get(), data, &error)) << error.toStdString();
    EXPECT_EQ(count(db.get()), 2);
}

TEST(Regions, BadDataFileIsRefusedAndLeavesTheTableEmpty) {
    struct Case { const char* what; QByteArray bytes; };
    const Case cases[] = {
        {"too few fields", "130000\t河北省\t\n"},
        {"too many fields", "130000\t河北省\t\t1\tx\n"},
        {"code not digits", "13000A\t河北省\t\t1\n"},
        {"code of wrong length", "1300\t河北省\t\t1\n"},
        {"empty name", "130000\t\t\t1\n"},
        {"bad level", "130000\t河北省\t\t9\n"},
        {"duplicate code", "130000\t河北省\t\t1\n130000\t河北\t\t1\n"},
        {"no divisions", "\n"},
    };
    for (const auto& c : cases) {
        // Every case gets a new directory and database, so rows from one case cannot hide the
        // result of another.
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("r.tsv"));
        writeFile(data, c.bytes);
        Db db(dir.filePath(QStringLiteral("a.db")));
        QString error;
        EXPECT_FALSE(ensureRegions(db.get(), data, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // In the duplicate case the first row is good and the second is not, so 0 means that
        // nothing of a refused file remains. It also shows that the table exists, as count would
        // otherwise give -1.
        EXPECT_EQ(count(db.get()), 0) << c.what;
    }

    QTemporaryDir dir;
    Db db(dir.filePath(QStringLiteral("a.db")));
    QString error;
    EXPECT_FALSE(ensureRegions(db.get(), dir.filePath(QStringLiteral("missing.tsv")), &error));
    // The message has to name the file that could not be found.
    EXPECT_TRUE(error.contains(QStringLiteral("missing.tsv"))) << error.toStdString();
}
