// Prints how long filling the region table takes and what it costs on disk, for the region file the
// build made. Not a test: it never fails on a time.
#include "content/regions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace corvani::dev;

// Times a first import, a repeated call on the filled table and lookups of children, in that order
// on one database. The exit code is 1 only if opening or importing fails.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dataFile = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(CORVANI_REGION_DATA_FILE);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    {
        // The connection lives in an inner block: the handle and the query must be gone before
        // removeDatabase, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        if (!db.open()) return 1;
        QElapsedTimer t;
        t.start();
        QString error;
        if (!ensureRegions(db, dataFile, &error)) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(error));
            return 1;
        }
        const qint64 importMs = t.elapsed();
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM region"));
        q.next();
        const int rows = q.value(0).toInt();
        // Ends the SELECT so that no open read statement lingers on the connection during the next
        // measurements.
        q.finish();

        t.restart();
        ensureRegions(db, dataFile, &error);
        const qint64 againMs = t.elapsed();

        // One parent from each depth, starting with the null string for the top level. With i % 5,
        // the 2000 rounds ask for each of them 400 times.
        const QStringList parents{QString(), QStringLiteral("130000"), QStringLiteral("131100"),
                                  QStringLiteral("131102"), QStringLiteral("131102001000")};
        const int rounds = 2000;
        t.restart();
        qsizetype total = 0;
        for (int i = 0; i < rounds; ++i) total += regionChildren(db, parents[i % parents.size()]).size();
        // Nanoseconds / 1000 are microseconds, shared over the rounds: 100,000,000 ns would give
        // 50 us.
        const double perQueryUs = t.nsecsElapsed() / 1000.0 / rounds;

        std::printf("region file:            %s (%.1f MB)\n", qPrintable(dataFile),
                    QFileInfo(dataFile).size() / 1e6);
        std::printf("divisions imported:     %d\n", rows);
        std::printf("first import:           %lld ms\n", static_cast<long long>(importMs));
        std::printf("later start (filled):   %lld ms\n", static_cast<long long>(againMs));
        std::printf("children query (avg):   %.1f us (%lld rows over %d queries)\n", perQueryUs,
                    static_cast<long long>(total), rounds);
        // Closed before the file size is read below.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    std::printf("database size:          %.1f MB\n", QFileInfo(path).size() / 1e6);
    return 0;
}
