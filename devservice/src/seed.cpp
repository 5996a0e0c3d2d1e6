/*
 * Fills a database with demonstration data, or with bulk rows for load measurements, and writes
 * the manuals that go with it. seedIfEmpty inserts accounts, test users, finished tasks with their
 * assessment records, campaigns and training runs in one transaction, then writes the reports once
 * that is committed. The fixed tables refer to each other by position: a user index in a record,
 * campaign or training run selects from kUsers and from the list of inserted ids, which share one
 * order. Times are counted back from the current day, so the data looks recent whenever it is
 * made. benchSeed is separate and adds its rows to whatever is already there.
 */
#include "seed.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cmath>
#include <cstdio>

#include "content/edf_writer.h"
#include "content/manual_docx.h"
#include "content/regions.h"
#include "content/scale_results.h"
#include "database.h"
#include "passwords.h"
#include "seed_forms.h"
#include "simulator.h"

namespace corvani::dev {

namespace {

// A moment of a past day; for today, one that has already passed.
qint64 daysAgo(int days, int hour, int minute)
{
    // The hour and minute are local time. If that moment is still to come today, the time of day
    // is reused as a distance back from now, one second per minute: 9:30 is 570 minutes, so the
    // result is 570 seconds ago. Different times therefore stay different and none lies in the
    // future.
    const qint64 t = QDateTime(QDate::currentDate().addDays(-days), QTime(hour, minute)).toMSecsSinceEpoch();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return t <= now ? t : now - qint64(hour * 60 + minute) * 1000;
}

qint64 birthdayYearsAgo(double years)
{
    // The day count is cut to whole days: 1.5 years is 547.875, so 547 days back, at the start of
    // that day. Fractional ages let the tables describe infants.
    return QDate::currentDate().addDays(-qint64(years * 365.25)).startOfDay().toMSecsSinceEpoch();
}

// A path of real division codes below a province: its first child at each level, to the depth the
// region table has (four or five levels).
QPair<QString, QString> regionPath(const QString& province, int pick)
{
    // Walks down the region table, each chosen code becoming the parent for the next query. The
    // empty parent at the start asks for the top level. Returns the codes and the names, each
    // joined by commas from the province downwards.
    QStringList codes, names;
    QString parent;
    for (int level = 0; level < 5; ++level) {
        const QJsonArray children = regionChildren(Database::connection(), parent);
        if (children.isEmpty())
            break;
        QJsonObject chosen;
        // The top level is matched by code, with the first entry as the fallback for an unknown
        // province. Below it, pick selects the child and wraps round: pick 5 among 3 children
        // takes index 2.
        if (level == 0) {
            for (const QJsonValue& c : children)
                if (c.toObject().value(QStringLiteral("code")).toString() == province)
                    chosen = c.toObject();
            if (chosen.isEmpty())
                chosen = children.first().toObject();
        } else {
            chosen = children.at(pick % children.size()).toObject();
        }
        codes.append(chosen.value(QStringLiteral("code")).toString());
        names.append(chosen.value(QStringLiteral("name")).toString());
        parent = codes.last();
    }
    // A path that ends before the fourth level counts as unusable, and both strings come back
    // empty.
    if (codes.size() < 4)
        return {};
    return {codes.join(QLatin1Char(',')), names.join(QLatin1Char(','))};
}

bool insertAdmin(const QString& login, const QString& name, const QString& dept, const QString& role, int status,
                 int source, const QString& password)
{
    // Every call hashes anew with its own salt, so accounts sharing one password still store
    // different hashes. An empty hash means hashing failed, and no row is written.
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return false;
    return Sql("INSERT INTO admin_user (login_name, user_name, dept_name, role_name, status, source, logo, "
               "password_hash, create_time) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?)")
        .bind({login, name, dept, role, status, source, hash, daysAgo(90, 9, 0)})
        .exec();
}

// One demonstration test user. The text is UTF-8 and the age is in years, turned into a birthday
// when the row is inserted.
struct DemoUser {
    const char* name;
    int sex;
    double age;
    const char* phone;
    const char* province;
    const char* address;
    int createdDaysAgo;
};

// Other tables here use positions in this list, so new entries belong at the end. Inserting or
// reordering would attach records, campaigns and training runs to different people.
const DemoUser kUsers[] = {
    {"张小明", 1, 1.5, "13800001001", "130000", "河西街道幸福路12号", 0},
    {"李思琪", 2, 2.7, "13900002002", "110000", "东华门街道南池子大街5号", 0},
    {"王浩然", 1, 4.2, "15000003003", "440000", "南头街道学府路88号", 2},
    {"陈雨桐", 2, 0.8, "18600004004", "320000", "新街口街道中山路3号", 5},
    {"刘子轩", 1, 5.5, "17700005005", "510000", "春熙路街道红星路9号", 9},
    {"赵桂兰", 2, 71, "13600006006", "130000", "中华大街街道和平路21号", 12},
    {"孙建国", 1, 68, "13700007007", "410000", "人民路街道建设路66号", 15},
    {"周欣怡", 2, 8.3, "15800008008", "330000", "湖滨街道延安路18号", 20},
    {"吴俊杰", 1, 9.6, "18900009009", "420000", "水果湖街道东湖路100号", 26},
    {"郑可欣", 2, 3.4, "13300010010", "370000", "泉城路街道黑虎泉路7号", 1},
    {"冯一鸣", 1, 6.1, "14700011011", "350000", "东街街道八一七路45号", 30},
    {"何秀英", 2, 76, "19900012012", "610000", "钟楼街道西大街2号", 40},
};

// One finished assessment. The fields generated and edited are read only for scales 1 to 3 that
// have a result; other rows ignore them.
struct DemoRecord {
    int user;       // index into kUsers
    int scale;
    int daysAgo;
    int generated;  // for scales 1 to 3: released or not
    int edited;
    bool eeg;
    bool noResult = false;  // the terminal ended the assessment without a result ("None")
    bool noReport = false;  // the report has not been written (yet)
};

// The position of a row, counted from 1, also sets its time of day, its result seed and its EEG
// seed. Moving a row changes all three for the rows it passes.
const DemoRecord kRecords[] = {
    {0, 1, 0, 0, 0, true},    // screening, today, not released yet
    {1, 1, 0, 1, 1, false},   // screening, today, saved and released
    {2, 2, 3, 0, 0, true},    // re-screening waiting for its record form
    {9, 2, 1, 1, 1, true},    // re-screening saved
    {4, 3, 6, 0, 0, false},   // diagnosis waiting
    {2, 3, 2, 1, 1, true},    // diagnosis saved
    {3, 1, 4, 1, 0, false},   // screening released without a saved form
    {5, 5, 0, 1, 0, true},
    {6, 5, 8, 1, 0, false},
    {11, 5, 35, 1, 0, false},
    {0, 6, 1, 1, 0, false},
    {9, 6, 5, 1, 0, true},
    {7, 7, 0, 1, 0, true},
    {8, 7, 10, 1, 0, false},
    {10, 7, 31, 1, 0, false},
    {11, 1, 0, 0, 0, false, true},  // screening, today, ended without a result
    {0, 5, 2, 1, 0, true, false, true},  // with its EEG recording, its report not written
};

// Builds four channels at 250 samples a second, so 10 seconds give 2500 values each. Every value
// adds a 10 Hz wave of amplitude 18, a 6 Hz wave of amplitude 8 and noise of up to 4 either way,
// which keeps it within 30 of zero.
QList<QList<double>> syntheticEeg(int seconds, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<QList<double>> channels(4);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < seconds * 250; ++i) {
            const double t = i / 250.0;
            // The channel number shifts the phase of the 10 Hz wave, so the channels differ by
            // more than noise. Multiplying by 100 before rounding and dividing afterwards keeps
            // two decimals.
            channels[c].append(std::round((18 * std::sin(2 * M_PI * 10 * t + c) + 8 * std::sin(2 * M_PI * 6 * t)
                                           + (rng.generateDouble() - 0.5) * 8) * 100) / 100);
        }
    return channels;
}

}  // namespace

// Writes only the documents that are not there yet, so existing files stay as they are and
// repeated calls are cheap. The writers receive error directly and fill in the reason themselves.
bool ensureManuals(const QString& filesRoot, QString* error)
{
    const QString dir = QDir(filesRoot).filePath(QStringLiteral("manuals"));
    QDir().mkpath(dir);
    const QString agreement = QDir(dir).filePath(QStringLiteral("user-agreement.docx"));
    const QString manual = QDir(dir).filePath(QStringLiteral("doctor.docx"));
    if (!QFileInfo::exists(agreement) && !writeUserManualDocx(agreement, error))
        return false;
    if (!QFileInfo::exists(manual) && !writeInstallManualDocx(manual, error))
        return false;
    return true;
}

bool seedIfEmpty(const Settings& settings, const QString& filesRoot, QString* error)
{
    // A single account of any kind marks the database as filled. Nothing is then added and the
    // call counts as a success.
    if (Sql("SELECT count(*) FROM admin_user").scalar().toLongLong() > 0)
        return true;
    // Sets the message if the caller wants one and yields false, so a failing step can leave in
    // one statement, before the commit is reached.
    auto failed = [&](const QString& what) {
        if (error)
            *error = what;
        return false;
    };

    // Declared outside the transaction's block because the reports are written after that block
    // has closed.
    QList<qint64> recordIds;
    {
        Transaction tx;
        const QString pw = settings.seedPassword;
        // Institution administrators (built in, source 1) and accounts kept at the console (source 2).
        if (!insertAdmin(settings.seedAccount, QStringLiteral("系统管理员"), QStringLiteral("信息科"),
                         QStringLiteral("机构管理员"), 1, 1, pw)
            || !insertAdmin(QStringLiteral("13800138000"), QStringLiteral("李主任"), QStringLiteral("儿童保健科"),
                            QStringLiteral("机构管理员"), 1, 1, pw)
            || !insertAdmin(QStringLiteral("13912345678"), QStringLiteral("王医生"), QStringLiteral("儿童保健科"),
                            QStringLiteral("医生"), 1, 2, pw)
            || !insertAdmin(QStringLiteral("13698765432"), QString(), QStringLiteral("筛查门诊"),
                            QStringLiteral("筛查员"), 1, 2, pw)
            || !insertAdmin(QStringLiteral("15011112222"), QStringLiteral("赵护士"), QStringLiteral("神经内科"),
                            QStringLiteral("筛查员"), 2, 2, pw)
            || !insertAdmin(QStringLiteral("18611113333"), QStringLiteral("钱医生"), QStringLiteral("康复科"),
                            QStringLiteral("医生"), 1, 1, pw))
            return failed(QStringLiteral("写入管理员失败"));

        // Gets one id per entry of kUsers in the same order, so userIds[i] belongs to kUsers[i].
        QList<qint64> userIds;
        int pick = 0;
        for (const DemoUser& u : kUsers) {
            // The region uses pick before the increment and everything below uses it afterwards.
            // The first user has region pick 0 but is created at hour 9 + 1 and minute 7, that is
            // 10:07.
            const auto region = regionPath(QString::fromLatin1(u.province), pick++);
            const qint64 created = daysAgo(u.createdDaysAgo, 9 + pick % 8, (pick * 7) % 60);
            Sql q("INSERT INTO test_user (name, sex, birthday, phone, id_card, hospital_id, region, region_name, "
                  "address, create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // Every third user has no id_card, so the empty case is present too. The others differ
            // through pick: for the first, the number ends in 011.
            q.bind({QString::fromUtf8(u.name), u.sex, birthdayYearsAgo(u.age), QString::fromLatin1(u.phone),
                    pick % 3 == 0 ? QString() : QStringLiteral("1301022020%1%2").arg(pick, 2, 10, QLatin1Char('0')).arg(pick % 10),
                    QStringLiteral("H%1").arg(1000 + pick), region.first, region.second,
                    QString::fromUtf8(u.address), created});
            if (!q.exec())
                return failed(QStringLiteral("写入被试失败"));
            const qint64 id = q.lastInsertId();
            userIds.append(id);
            // The serial number contains the row's own id, which exists only after the insert,
            // hence a second statement. It is the creation day as eight digits followed by the id
            // padded to six, so id 1 ends in 000001.
            Sql("UPDATE test_user SET serial_number = ? WHERE id = ?")
                .bind({QDateTime::fromMSecsSinceEpoch(created).toString(QStringLiteral("yyyyMMdd"))
                           + QStringLiteral("%1").arg(id, 6, 10, QLatin1Char('0')),
                       id})
                .exec();
            // Most have a first relative; some a second one as well.
            if (pick % 4 != 0) {
                // The relative's name and age depend on whether the test user is a child. For
                // children the birthday varies with pick, from 32 to 37 years back; for adults it
                // is fixed at 45.
                const bool child = u.age < 18;
                Sql("INSERT INTO relative (test_user_id, relation, name, phone, birthday, education, occupation) "
                    "VALUES (?, 1, ?, ?, ?, ?, ?)")
                    .bind({id, QString::fromUtf8(u.name).left(1) + (child ? QStringLiteral("建华") : QStringLiteral("国强")),
                           QStringLiteral("1351234%1").arg(pick, 4, 10, QLatin1Char('0')),
                           birthdayYearsAgo(child ? 32 + pick % 6 : 45), QString::number(1 + pick % 9),
                           QString::number(pick % 9)})
                    .exec();
                // This test sits inside the one for a first relative, so multiples of 4 have none
                // at all. With twelve users, numbers 2, 6 and 10 have two relatives.
                if (pick % 2 == 0)
                    Sql("INSERT INTO relative (test_user_id, relation, name, phone, birthday, education, occupation) "
                        "VALUES (?, 2, ?, ?, ?, ?, ?)")
                        .bind({id, QStringLiteral("林") + (child ? QStringLiteral("美玲") : QStringLiteral("秀梅")),
                               QStringLiteral("1367654%1").arg(pick, 4, 10, QLatin1Char('0')),
                               birthdayYearsAgo(child ? 30 + pick % 5 : 43), QString::number(2 + pick % 8),
                               QString::number((pick + 3) % 9)})
                        .exec();
            }
        }

        // One task per record (as the console creates them), finished.
        int n = 0;
        // n runs from 1 and spreads the times over the day: row 5 gets hour 8 + 5 = 13 and minute
        // 65 % 60 = 5.
        for (const DemoRecord& r : kRecords) {
            ++n;
            const DemoUser& u = kUsers[r.user];
            const qint64 userId = userIds[r.user];
            const qint64 when = daysAgo(r.daysAgo, 8 + n % 9, (n * 13) % 60);
            const QString taskName = QStringLiteral("%1-%2-%3").arg(QString::fromUtf8(u.name), scaleDisplayName(r.scale),
                QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            // Scale 2 is the exception: gatherScale is false for it and gatherOtherScale names
            // another scale instead.
            const QJsonObject config{{QStringLiteral("gatherType"), 2}, {QStringLiteral("gatherEeg"), r.eeg},
                                     {QStringLiteral("gatherScale"), r.scale != 2},
                                     {QStringLiteral("gatherMonth"), QString()},
                                     {QStringLiteral("gatherOtherScale"), r.scale == 2 ? QStringLiteral("ABC") : QString()}};
            // The task begins, ends and is created at the same moment as its record, with progress
            // 100, so it appears as finished. The record refers to it through the id read back
            // below.
            Sql task("INSERT INTO task (task_name, scale, begin_time, end_time, test_user_ids, assess_config, test_count, "
                     "progress, create_time, admin_id) VALUES (?, ?, ?, ?, ?, ?, 1, 100, ?, 1)");
            task.bind({taskName, r.scale, when, when, QString::number(userId),
                       QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)), when});
            if (!task.exec())
                return failed(QStringLiteral("写入任务失败"));
            const qint64 taskId = task.lastInsertId();

            // Stays empty for records without a recording, and is stored that way.
            QString eegPath;
            if (r.eeg) {
                EdfRecording rec;
                rec.patientName = QString::fromUtf8(u.name);
                rec.start = QDateTime::fromMSecsSinceEpoch(when);
                rec.channelLabels = {QStringLiteral("Fp1"), QStringLiteral("Fp2"), QStringLiteral("C3"), QStringLiteral("C4")};
                // Seeded with the row number, so each recording differs from the others but has
                // the same samples in every new database.
                rec.channels = syntheticEeg(10, quint32(n));
                // The stored path starts with "files/", which is not a directory under filesRoot.
                // The mid(6) below removes those six characters to get the place on disk. The task
                // id and random hex keep names apart within a month's directory.
                eegPath = QStringLiteral("files/eeg/%1/%2-%3.edf")
                              .arg(QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("yyyy/MM")))
                              .arg(taskId).arg(randomHex(8));
                const QString file = QDir(filesRoot).filePath(eegPath.mid(6));
                QDir().mkpath(QFileInfo(file).absolutePath());
                // QSaveFile puts the data in place only on commit, so a failed write leaves no
                // half-written recording under the final name.
                QSaveFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(writeEdf(rec)) < 0 || !out.commit())
                    return failed(QStringLiteral("写入脑电文件失败"));
            }
            Sql rec("INSERT INTO assess_record (task_id, test_user_id, scale, name, test_time, brain_file_path, "
                    "test_result) VALUES (?, ?, ?, ?, ?, ?, ?)");
            // An assessment without a result stores the plain word None, which is not JSON. All
            // others get generated text, with a seed per row and the birthday and test time as
            // further input.
            const QString resultText = r.noResult ? QStringLiteral("None")
                                                  : scaleResultFor(r.scale, quint32(1000 + n), birthdayYearsAgo(u.age), when);
            rec.bind({taskId, userId, r.scale, taskName, when, eegPath, resultText});
            if (!rec.exec())
                return failed(QStringLiteral("写入测评记录失败"));
            const qint64 recordId = rec.lastInsertId();
            // A record marked noReport is left out of this list, so neither the form seeding nor
            // the report loop receives it. A record without a result is still included.
            if (!r.noReport)
                recordIds.append(recordId);

            // Scales 1 to 3: released or not, saved from the print centre or not.
            if (r.scale <= 3 && !r.noResult) {
                QJsonObject result = QJsonDocument::fromJson(resultText.toUtf8()).object();
                result.insert(QStringLiteral("generated"), r.generated);
                qint64 saveTime = 0;
                if (r.edited) {
                    // One hour after the test, in milliseconds.
                    saveTime = when + 3600 * 1000;
                    markSavedForm(result, r.scale, userId, recordId, taskName, saveTime);
                    // Set after markSavedForm, so these values replace any it may have put under
                    // the same keys.
                    if (r.scale == 3) {
                        result.insert(QStringLiteral("medicalHistory"), QStringLiteral("足月顺产，2岁时语言发育落后于同龄儿童。"));
                        result.insert(QStringLiteral("behavioralObservation"), QStringLiteral("对呼名反应弱，目光对视少。"));
                        result.insert(QStringLiteral("recoveryAdvice1"), 1);
                    }
                }
                // An unsaved form gets a typed null, so save_time is NULL and cannot be mistaken
                // for a moment at 0.
                Sql("UPDATE assess_record SET test_result = ?, save_time = ? WHERE id = ?")
                    .bind({QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)),
                           saveTime ? QVariant(saveTime) : QVariant(QMetaType(QMetaType::LongLong)), recordId})
                    .exec();
            }
        }

        // Campaigns still under way, newest in the task list so that the home task board shows them
        // (with their details action) above the finished tasks of the records.
        struct Campaign {
            const char* name;
            int scale;
            QList<int> users;
            int progress;
            int endsInDays;
        };
        // The user numbers are positions in kUsers; they become database ids through userIds
        // below.
        const Campaign campaigns[] = {
            {"社区儿童心理行为发育初筛-第一批", 1, {0, 1, 9}, 33, 7},
            {"幼儿园入园儿童复筛-春季", 2, {2, 3}, 50, 3},
        };
        // Goes up by one millisecond per campaign, so their order is definite and the later entry
        // is the newer one.
        qint64 listedAt = QDateTime::currentMSecsSinceEpoch();
        for (const Campaign& c : campaigns) {
            QStringList ids;
            for (int u : c.users)
                ids.append(QString::number(userIds[u]));
            Sql("INSERT INTO task (task_name, scale, begin_time, end_time, test_user_ids, assess_config, test_count, "
                "progress, create_time, admin_id) VALUES (?, ?, ?, ?, ?, '{}', ?, ?, ?, 1)")
                .bind({QString::fromUtf8(c.name), c.scale, daysAgo(1, 9, 0),
                       QDate::currentDate().addDays(c.endsInDays).startOfDay().toMSecsSinceEpoch(),
                       ids.join(QLatin1Char(',')), qint64(ids.size()), c.progress, listedAt++})
                .exec();
        }

        // Training records with the dimensions trained.
        const QStringList dims = {QStringLiteral("注意力"), QStringLiteral("记忆力"), QStringLiteral("执行功能"),
                                  QStringLiteral("语言理解"), QStringLiteral("视觉空间")};
        // The fixed seed gives the same lengths and scores in each new database.
        QRandomGenerator rng(7);
        for (int u : {0, 2, 4, 7, 8}) {
            for (int k = 0; k < 3; ++k) {
                // The three runs of a user lie three days apart, shifted by u % 3. User 8 with k =
                // 2 gets 6 + 2 = 8 days ago at 12:40. The largest user number gives minute 40, so
                // the minute stays valid; a number of 12 or more would not.
                const qint64 begin = daysAgo(k * 3 + u % 3, 10 + k, 5 * u);
                // Lasts from 15 to 44 minutes plus 0 to 58 seconds, since bounded leaves out its
                // upper limit.
                const qint64 end = begin + qint64(15 + rng.bounded(30)) * 60 * 1000 + rng.bounded(59) * 1000;
                QJsonArray trains;
                double sum = 0;
                // Trains three to five dimensions. Starting at k and wrapping varies the choice,
                // and as dims has five entries none repeats within a run.
                for (int d = 0; d < 3 + (u + k) % 3; ++d) {
                    const double score = 55 + rng.bounded(45);
                    sum += score;
                    trains.append(QJsonObject{{QStringLiteral("dimensionName"), dims[(d + k) % dims.size()]},
                                              {QStringLiteral("score"), score}});
                }
                // The overall score is the rounded mean of the dimension scores. At least three
                // are present, so the division is never by zero.
                Sql("INSERT INTO training_record (test_user_id, begin_time, end_time, score, trains) VALUES (?, ?, ?, ?, ?)")
                    .bind({userIds[u], begin, end, std::round(sum / trains.size()),
                           QString::fromUtf8(QJsonDocument(trains).toJson(QJsonDocument::Compact))})
                    .exec();
            }
        }
        // Records of the record and referral forms in every state the forms show.
        QStringList names;
        // Same order as userIds, so the two lists can be read side by side.
        for (const DemoUser& u : kUsers)
            names.append(QString::fromUtf8(u.name));
        // Runs inside the transaction, on rows not yet committed, and reports its reason through
        // error itself.
        if (!seedFormRecords(userIds, names, recordIds, error))
            return false;
        // Runs of unusual shape for a test user without others: one without dimensions, one whose
        // end was never reported (stored as 0), one whose clock went backwards, one of over 100 hours.
        struct OddRun {
            int daysAgo;
            qint64 lengthMs;  // 0: no end
            double score;
            int dimensions;
        };
        // All go to user index 3, which the loop above leaves out. The lengths in order are 25
        // minutes 7 seconds, no end, minus 90 seconds, and 100 hours 61 seconds.
        const OddRun oddRuns[] = {
            {14, 25 * 60 * 1000 + 7000, 0, 0},
            {15, 0, 61, 2},
            {16, -90 * 1000, 72, 1},
            {20, 100LL * 3600 * 1000 + 61 * 1000, 88, 3},
        };
        for (const OddRun& o : oddRuns) {
            const qint64 begin = daysAgo(o.daysAgo, 9, 30);
            QJsonArray trains;
            // Indexes dims without wrapping, so a run may have five dimensions at most.
            for (int d = 0; d < o.dimensions; ++d)
                trains.append(QJsonObject{{QStringLiteral("dimensionName"), dims[d]},
                                          {QStringLiteral("score"), o.score + d}});
            // A length of 0 stores an end of 0 rather than the begin time. A negative length is
            // added like any other and puts the end before the begin.
            Sql("INSERT INTO training_record (test_user_id, begin_time, end_time, score, trains) VALUES (?, ?, ?, ?, ?)")
                .bind({userIds[3], begin, o.lengthMs ? begin + o.lengthMs : 0, o.score,
                       QString::fromUtf8(QJsonDocument(trains).toJson(QJsonDocument::Compact))})
                .exec();
        }
        if (!tx.commit())
            return failed(QStringLiteral("保存演示数据失败"));
    }
    // Reports of every record.
    for (qint64 id : recordIds) {
        QString why;
        // The reason goes to a local string first, so that it can follow a general message.
        if (!writeRecordReport(id, filesRoot, &why))
            return failed(QStringLiteral("生成报告失败: ") + why);
    }
    return true;
}

// Adds the given numbers of users and records in one transaction. Any failing insert returns
// before the commit. The records carry no task and an empty report path, so no files are written
// for them.
bool benchSeed(qint64 users, qint64 records, QString* error)
{
    static const char* const surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴",
                                           "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
    static const char* const given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳",
                                        "杰", "娟", "涛", "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华"};
    QRandomGenerator rng(20260101);
    const auto region = regionPath(QStringLiteral("130000"), 0);
    QStringList results;
    // Prepares 24 results, four variants for each of six scales, and the records reuse them
    // instead of generating one each. The scale order must match the list in the record loop,
    // which finds the scale from the position.
    for (int s : {1, 2, 3, 5, 6, 7})
        for (quint32 k = 0; k < 4; ++k)
            results.append(makeScaleResult(s, k));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Read before the inserts. The serial numbers and the records' user references both count on
    // the new ids running upwards from here without gaps.
    const qint64 firstUser = Sql("SELECT coalesce(max(id), 0) FROM test_user").scalar().toLongLong() + 1;
    {
        Transaction tx;
        Sql q("INSERT INTO test_user (name, sex, birthday, phone, id_card, hospital_id, region, region_name, address, "
              "create_time, serial_number) VALUES (?, ?, ?, ?, '', '', ?, ?, ?, ?, ?)");
        for (qint64 i = 0; i < users; ++i) {
            // One surname and one or two given characters. The limits 20 and 24 are the lengths of
            // the two tables and must change with them.
            const QString name = QString::fromUtf8(surnames[rng.bounded(20)]) + QString::fromUtf8(given[rng.bounded(24)])
                + (rng.bounded(2) ? QString::fromUtf8(given[rng.bounded(24)]) : QString());
            // Users are created five minutes apart, oldest first, the last one five minutes before
            // now.
            const qint64 created = now - qint64(users - i) * 300'000;
            // Birthdays spread over 80 years of 365 days. The phone is a 1, a digit from 3 to 9
            // and nine padded digits, eleven in all.
            q.bind({name, 1 + int(rng.bounded(2)), now - qint64(rng.bounded(80 * 365)) * 86'400'000,
                    QStringLiteral("1%1%2").arg(3 + rng.bounded(7)).arg(rng.bounded(1000000000), 9, 10, QLatin1Char('0')),
                    region.first, region.second, QStringLiteral("幸福路%1号").arg(1 + rng.bounded(200)), created,
                    QStringLiteral("B%1").arg(firstUser + i, 10, 10, QLatin1Char('0'))});
            if (!q.exec()) {
                if (error)
                    *error = q.error();
                return false;
            }
        }
        Sql r("INSERT INTO assess_record (task_id, test_user_id, scale, name, test_time, report_time, report_path, "
              "test_result) VALUES (NULL, ?, ?, ?, ?, ?, '', ?)");
        const qint64 span = 365LL * 86'400'000;
        for (qint64 i = 0; i < records; ++i) {
            // Dividing by the four variants gives back the scale: pick 13 is 13 / 4 = 3, which is
            // scale 5, in its second variant.
            const int pick = int(rng.bounded(results.size()));
            const int scale = QList<int>{1, 2, 3, 5, 6, 7}[pick / 4];
            // Oldest first, so that ids grow with time; the last hundredth falls on today.
            const qint64 when = i >= records - records / 100 ? now - qint64(rng.bounded(3'600'000))
                                                            : now - span + span * i / qMax<qint64>(1, records);
            // qMax keeps the limit at 1 or more when no users are asked for. The report time is
            // ten minutes after the test.
            r.bind({firstUser + qint64(rng.bounded(quint32(qMax<qint64>(1, users)))), scale,
                    scaleDisplayName(scale) + QStringLiteral("-批量任务"), when, when + 600'000, results[pick]});
            if (!r.exec()) {
                if (error)
                    *error = r.error();
                return false;
            }
        }
        if (!tx.commit()) {
            if (error)
                *error = QStringLiteral("提交失败");
            return false;
        }
    }
    // Run after the commit, so the query planner's statistics cover the new rows.
    Sql("ANALYZE").exec();
    return true;
}

}  // namespace corvani::dev
