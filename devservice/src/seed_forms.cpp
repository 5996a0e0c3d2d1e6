/*
 * Turns a fixed table of form results into database rows. For each table row, seedFormRecords()
 * stores a finished task and then a record pointing to it, and fills in the result JSON last,
 * because a saved form carries the id of its own record. Rows flagged as saved pass through
 * markSavedForm() on the way, which adds the printed heading and the identifying fields. Dates
 * count back from today, so the data looks recent whenever it is seeded. Both lists passed in must
 * follow the order of the demonstration users, since the table refers to users by position.
 */
#include "seed_forms.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "content/scale_results.h"
#include "database.h"

namespace corvani::dev {

namespace {

// One row of the table below. `user` is a zero-based position looked up in both the id list and
// the name list. A row's place in the table also matters: it sets the time of day of the
// assessment, so inserting a row shifts the times of those after it.
struct FormRecord {
    int user;      // index into the demonstration test users
    int scale;
    int daysAgo;
    bool saved;    // saved once from the print centre: `edited` 1 and the report released
    const char* result;  // the scale-result record as the assessment left it (or as it was saved)
};

// Users: 3 陈雨桐 (no relatives), 4 刘子轩, 9 郑可欣, 10 冯一鸣.
const FormRecord kFormRecords[] = {
    // Screening: age bands at 12, 13 (13.6 cut), 36 and 37 months and 18.7 months; clear and failed
    // signs; an empty sign list; saved with and without an upward referral; a record without the
    // field `referral`.
    {9, 1, 2, false, R"({"month":12,"warningSigns":[{"name":"叫名字没有反应","value":0},{"name":"不会模仿“再见”“欢迎”等动作","value":0},{"name":"不会用拇指和食指捏起小东西","value":0},{"name":"扶着东西也站不起来","value":0}],"langSocials":[{"name":"语言发育迟缓或出现倒退","value":0},{"name":"社会交往能力异常或出现倒退","value":0}],"result":0,"referralStatus":0,"referral":""})"},
    {10, 1, 3, false, R"({"month":13.6,"warningSigns":[{"name":"不会有意识地叫“爸爸”“妈妈”","value":1},{"name":"不会按要求指出人或东西","value":0},{"name":"与人没有目光对视","value":1},{"name":"不会独自走路","value":0}],"langSocials":[{"name":"语言发育迟缓或出现倒退","value":1},{"name":"社会交往能力异常或出现倒退","value":0}],"result":1,"referralStatus":0,"referral":""})"},
    {4, 1, 4, true, R"({"month":36,"warningSigns":[{"name":"说不出自己的名字","value":0},{"name":"不会玩“拿棍当马骑”一类的假想游戏","value":1},{"name":"不会照样子画圆","value":0},{"name":"不会双脚跳","value":0}],"langSocials":[{"name":"语言发育迟缓或出现倒退","value":0},{"name":"社会交往能力异常或出现倒退","value":1}],"result":1,"referralStatus":1,"referral":"市妇幼保健院儿童保健科"})"},
    {3, 1, 5, true, R"({"month":37,"warningSigns":[{"name":"不会说带形容词的句子","value":0},{"name":"不能按要求等待或轮流","value":0},{"name":"不会自己穿衣服","value":0},{"name":"不会单脚站立","value":0}],"langSocials":[{"name":"语言发育迟缓或出现倒退","value":0},{"name":"社会交往能力异常或出现倒退","value":0}],"result":0,"referralStatus":0,"referral":""})"},
    {9, 1, 6, false, R"({"month":18.7,"warningSigns":[],"langSocials":[{"name":"语言发育迟缓或出现倒退","value":0},{"name":"社会交往能力异常或出现倒退","value":0}],"result":0,"referralStatus":0})"},

    // Re-screening: the five bands at their lower bounds (130, 110, 80, 70) and 69; M-CHAT not
    // applied, passed and failed; ABC not applied (total 0, even with a result), passed and failed;
    // no symptom list, an empty one, "无" and symptoms with a text; every conclusion; saved with
    // and without referral.
    {4, 2, 7, false, R"({"month":40.2,"preliminaryScreeningResult":{"warningSigns":"未见异常","langSocials":[{"value":0},{"value":0}]},"medicalHistory":{"array":[],"text":""},"dsa":{"dqScore":130,"dqScore1":128,"dqScore2":133,"dqScore3":131,"dqScore4":126,"dqScore5":132},"mChat":{"result":"","itemPositive":0},"abc":{"totalScore":0,"score1":0,"score2":0,"score3":0,"score4":0,"score5":0,"result":1},"result":0,"referral":"0","referralText":""})"},
    {9, 2, 8, false, R"({"month":20.4,"preliminaryScreeningResult":{"warningSigns":"不会按要求指出人或东西、与人没有目光对视","langSocials":[{"value":1},{"value":0}]},"dsa":{"dqScore":110,"dqScore1":112,"dqScore2":108,"dqScore3":111,"dqScore4":105,"dqScore5":114},"mChat":{"result":0,"itemPositive":2},"abc":{"totalScore":0,"score1":0,"score2":0,"score3":0,"score4":0,"score5":0,"result":0},"result":0,"referral":"0","referralText":""})"},
    {10, 2, 9, true, R"({"month":22.8,"preliminaryScreeningResult":{"warningSigns":"与人没有目光对视","langSocials":[{"value":1},{"value":1}]},"medicalHistory":{"array":[0,1,0,1,0],"text":"反复开关门，排列玩具"},"dsa":{"dqScore":80,"dqScore1":84,"dqScore2":79,"dqScore3":81,"dqScore4":74,"dqScore5":82},"mChat":{"result":1,"itemPositive":5},"abc":{"totalScore":45,"score1":8,"score2":12,"score3":9,"score4":10,"score5":6,"result":1},"result":2,"referral":"1","referralText":"市儿童医院发育行为科"})"},
    {3, 2, 10, true, R"({"month":27.1,"preliminaryScreeningResult":{"warningSigns":"未见异常","langSocials":[{"value":0},{"value":0}]},"medicalHistory":{"array":[1,0,0,0,0],"text":""},"dsa":{"dqScore":70,"dqScore1":72,"dqScore2":69,"dqScore3":71,"dqScore4":68,"dqScore5":70},"mChat":{"result":"","itemPositive":0},"abc":{"totalScore":28,"score1":5,"score2":7,"score3":6,"score4":6,"score5":4,"result":0},"result":1,"referral":"0","referralText":""})"},
    {4, 2, 11, false, R"({"month":44.5,"preliminaryScreeningResult":{"warningSigns":"兴趣单一、动作刻板","langSocials":[{"value":0},{"value":1}]},"medicalHistory":{"array":[0,0,1,0,1],"text":"不理睬他人，只玩车轮"},"dsa":{"dqScore":69,"dqScore1":70,"dqScore2":66,"dqScore3":71,"dqScore4":64,"dqScore5":74},"mChat":{"result":1,"itemPositive":4},"abc":{"totalScore":52,"score1":9,"score2":14,"score3":10,"score4":12,"score5":7,"result":1},"result":2,"referral":"1","referralText":""})"},

    // Diagnosis: the CARS verdict at 29 and 30; every result; saved with comorbidities and advice.
    {10, 3, 12, false, R"({"month":30.3,"medicalHistory":"","behavioralObservation":"","physicalNeuroCheck":"","carsScore":29,"otherScale":"","examinations":"","result":0,"comorbidities":"1","comorbiditiesText":"","recoveryAdvice1":0,"recoveryAdvice2":0,"recoveryAdvice3":0,"recoveryAdvice4":0,"recoveryAdvice5":""})"},
    {9, 3, 13, false, R"({"month":38.9,"medicalHistory":"","behavioralObservation":"","physicalNeuroCheck":"","carsScore":30,"otherScale":"","examinations":"","result":2,"comorbidities":"1","comorbiditiesText":""})"},
    {4, 3, 14, true, R"({"month":46.2,"medicalHistory":"足月顺产，1岁半后语言发育明显落后，父亲幼时说话较晚。","behavioralObservation":"呼名少有回应，目光对视少，独自排列积木。","physicalNeuroCheck":"体格发育正常，神经系统检查未见异常。","carsScore":36.5,"otherScale":"ABC量表 68分","examinations":"脑电图未见异常；听力筛查通过。","result":1,"comorbidities":"2","comorbiditiesText":"注意缺陷多动障碍","recoveryAdvice1":1,"recoveryAdvice2":0,"recoveryAdvice3":1,"recoveryAdvice4":1,"recoveryAdvice5":"音乐治疗"})"},
};

// Indexed directly by scale, hence the unused slot 0. The heading of scale 1 ends with a space
// because markSavedForm() appends the age band to it; the other two are complete as they stand.
const char* const kTitles[] = {
    nullptr,
    "0～6岁儿童心理行为发育初筛记录表 ",
    "0～6岁儿童心理行为发育复筛记录表",
    "0～6岁儿童心理行为发育异常诊断记录表",
};

// Expects whole months, with both limits inclusive: 12 is still the first band, 13 and 36 the
// second, 37 the third. An uncut 36.9 would land in the third band, while the caller's cut to 36
// keeps it in the second.
QString screeningBand(double month)
{
    if (month <= 12)
        return QStringLiteral("婴儿期（0～1岁）");
    if (month <= 36)
        return QStringLiteral("幼儿期（1～3岁）");
    return QStringLiteral("学龄前期（4～6岁）");
}

}  // namespace

// Changes the object in place: values already under the keys written here are replaced, and all
// other fields stay as the assessment left them.
void markSavedForm(QJsonObject& result, int scale, qint64 userId, qint64 recordId, const QString& taskName,
                   qint64 saveTime)
{
    // The range test guards the array access. Another scale gets an empty heading instead of a
    // read outside the table or from its null slot.
    QString title = scale >= 1 && scale <= 3 ? QString::fromUtf8(kTitles[scale]) : QString();
    const QJsonValue month = result.value(QStringLiteral("month"));
    if (month.isDouble()) {
        // Cuts instead of rounding, so 13.6 becomes 13 and 22.8 becomes 22. The band is taken from
        // the cut value, which keeps the heading in agreement with the stored month. Without a
        // numeric `month`, neither the month nor a band is added.
        const int whole = int(month.toDouble());
        result.insert(QStringLiteral("month"), whole);
        if (scale == 1)
            title += screeningBand(whole);
    }
    result.insert(QStringLiteral("edited"), 1);
    result.insert(QStringLiteral("title"), title);
    result.insert(QStringLiteral("testUserId"), userId);
    result.insert(QStringLiteral("testRecordId"), recordId);
    result.insert(QStringLiteral("taskName"), taskName);
    result.insert(QStringLiteral("saveTime"), saveTime);
}

// Stops at the first insert that fails and returns false. Rows written before that, and ids
// already appended to `recordIds`, stay in place, so the caller has to roll back and discard the
// list. Both input lists must reach index 10: value() answers a missing index with 0 or an empty
// name and raises no error.
bool seedFormRecords(const QList<qint64>& userIds, const QStringList& userNames, QList<qint64>& recordIds,
                     QString* error)
{
    auto failed = [&](const QString& what) {
        if (error)
            *error = what;
        return false;
    };
    int n = 0;
    for (const FormRecord& r : kFormRecords) {
        ++n;
        const qint64 userId = userIds.value(r.user);
        // Spreads the records over the day by their position, with hours from 9 to 16. The first
        // row (n = 1, two days ago) gets 10:11; the thirteenth gets 9 + 5 = 14 hours and 143 % 60
        // = 23 minutes, so 14:23.
        const qint64 when = QDateTime(QDate::currentDate().addDays(-r.daysAgo), QTime(9 + n % 8, (n * 11) % 60))
                                .toMSecsSinceEpoch();
        // One arg() call fills all three places at once, so a percent sign followed by a digit in
        // a user's name is not taken for a placeholder. The task and its record share this name.
        const QString taskName = QStringLiteral("%1-%2-%3").arg(userNames.value(r.user), scaleDisplayName(r.scale),
            QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        Sql task("INSERT INTO task (task_name, scale, begin_time, end_time, test_user_ids, assess_config, test_count, "
                 "progress, create_time, admin_id) VALUES (?, ?, ?, ?, ?, '{}', 1, 100, ?, 1)");
        // Begin, end and creation share one moment, and together with the fixed progress of 100
        // this makes the task a finished one. Its user list holds a single id written as text.
        task.bind({taskName, r.scale, when, when, QString::number(userId), when});
        if (!task.exec())
            return failed(QStringLiteral("写入任务失败"));
        const qint64 taskId = task.lastInsertId();

        // Inserted with an empty JSON object as a placeholder: the final result may need the
        // record id, which exists only after this insert.
        Sql rec("INSERT INTO assess_record (task_id, test_user_id, scale, name, test_time, brain_file_path, "
                "test_result) VALUES (?, ?, ?, ?, ?, '', '{}')");
        rec.bind({taskId, userId, r.scale, taskName, when});
        if (!rec.exec())
            return failed(QStringLiteral("写入测评记录失败"));
        const qint64 recordId = rec.lastInsertId();
        recordIds.append(recordId);

        // The table text must be a valid JSON object. Qt returns an empty object for anything
        // else, and the record would then hold only the fields added below.
        QJsonObject result = QJsonDocument::fromJson(QByteArray(r.result)).object();
        result.insert(QStringLiteral("generated"), r.saved ? 1 : 0);
        // Zero stands for "never saved" and becomes a typed null in the update below, so an
        // unsaved record has no save time at all instead of one in 1970.
        qint64 saveTime = 0;
        if (r.saved) {
            // What the print centre sends when it saves: the whole form data.
            saveTime = when + 2 * 3600 * 1000;
            markSavedForm(result, r.scale, userId, recordId, taskName, saveTime);
        }
        Sql("UPDATE assess_record SET test_result = ?, save_time = ? WHERE id = ?")
            .bind({QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)),
                   saveTime ? QVariant(saveTime) : QVariant(QMetaType(QMetaType::LongLong)), recordId})
            .exec();
    }
    return true;
}

}  // namespace corvani::dev
