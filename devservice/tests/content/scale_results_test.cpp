#include "content/scale_results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace corvani::dev;

namespace {

QJsonObject parsed(int scale, quint32 seed) {
    const QString text = makeScaleResult(scale, seed);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << text.toStdString();
    EXPECT_TRUE(doc.isObject());
    return doc.object();
}

// Follows a dotted path ("dsa.dqScore", "preliminaryScreeningResult.langSocials").
QJsonValue at(const QJsonObject& o, const QString& path) {
    QJsonValue v = o;
    for (const auto& key : path.split(QLatin1Char('.'))) {
        if (!v.isObject()) return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(key);
    }
    return v;
}

enum class Kind { Number, Text, List, NumberOrEmptyText };

bool hasKind(const QJsonValue& v, Kind k) {
    switch (k) {
    case Kind::Number: return v.isDouble();
    case Kind::Text: return v.isString();
    case Kind::List: return v.isArray();
    case Kind::NumberOrEmptyText: return v.isDouble() || v.toString(QStringLiteral("x")).isEmpty();
    }
    return false;
}

QString rowValue(const QList<ReportScore>& rows, const QString& label) {
    for (const auto& r : rows)
        if (r.label == label) return r.value;
    return QStringLiteral("<missing>");
}

}  // namespace

// Every field that the record forms and the report list read, with its JSON type.
TEST(ScaleResults, RecordsCarryWhatTheRecordFormsRead) {
    struct Field { int scale; const char* path; Kind kind; };
    const Field fields[] = {
        {1, "generated", Kind::Number}, {1, "month", Kind::Number}, {1, "warningSigns", Kind::List},
        {1, "langSocials", Kind::List}, {1, "result", Kind::Number}, {1, "referralStatus", Kind::Number},
        {1, "referral", Kind::Text},
        {2, "generated", Kind::Number}, {2, "month", Kind::Number},
        {2, "preliminaryScreeningResult.warningSigns", Kind::Text},
        {2, "preliminaryScreeningResult.langSocials", Kind::List}, {2, "medicalHistory.array", Kind::List},
        {2, "medicalHistory.text", Kind::Text}, {2, "dsa.dqScore", Kind::Number},
        {2, "dsa.dqScore1", Kind::Number}, {2, "dsa.dqScore2", Kind::Number}, {2, "dsa.dqScore3", Kind::Number},
        {2, "dsa.dqScore4", Kind::Number}, {2, "dsa.dqScore5", Kind::Number},
        {2, "mChat.result", Kind::NumberOrEmptyText}, {2, "mChat.itemPositive", Kind::Number},
        {2, "abc.totalScore", Kind::Number}, {2, "abc.score1", Kind::Number}, {2, "abc.score5", Kind::Number},
        {2, "abc.result", Kind::Number}, {2, "result", Kind::Number}, {2, "referral", Kind::Text},
        {2, "referralText", Kind::Text},
        {3, "generated", Kind::Number}, {3, "medicalHistory", Kind::Text},
        {3, "behavioralObservation", Kind::Text}, {3, "physicalNeuroCheck", Kind::Text},
        {3, "carsScore", Kind::Number}, {3, "otherScale", Kind::Text}, {3, "examinations", Kind::Text},
        {3, "result", Kind::Number}, {3, "comorbidities", Kind::Text}, {3, "comorbiditiesText", Kind::Text},
        {3, "recoveryAdvice1", Kind::Number}, {3, "recoveryAdvice4", Kind::Number},
        {3, "recoveryAdvice5", Kind::Text},
        {5, "totalScore", Kind::Number}, {5, "result", Kind::Number}, {6, "domains", Kind::List},
        {6, "result", Kind::Number}, {7, "totalScore", Kind::Number}, {7, "result", Kind::Number},
    };
    for (quint32 seed : {1u, 2u, 3u, 77u, 4096u, 0xFFFFFFFFu})
        for (const auto& f : fields) {
            const QJsonObject o = parsed(f.scale, seed);
            EXPECT_TRUE(hasKind(at(o, QString::fromLatin1(f.path)), f.kind))
                << "scale " << f.scale << " seed " << seed << ": " << f.path;
        }
}

TEST(ScaleResults, ValuesAreConsistentAndCoverBothOutcomes) {
    QSet<int> screeningResults, rescreenResults, diagnosisResults;
    bool mChatApplied = false, mChatNotApplied = false;
    for (quint32 seed = 0; seed < 300; ++seed) {
        const QJsonObject s1 = parsed(1, seed);
        EXPECT_EQ(at(s1, QStringLiteral("generated")).toInt(-1), 0);
        const double month = s1.value(QStringLiteral("month")).toDouble();
        EXPECT_GE(month, 0);
        EXPECT_LE(month, 72);
        bool anyFlag = false;
        for (const char* list : {"warningSigns", "langSocials"})
            for (const auto& v : s1.value(QString::fromLatin1(list)).toArray()) {
                EXPECT_FALSE(v.toObject().value(QStringLiteral("name")).toString().isEmpty());
                anyFlag |= v.toObject().value(QStringLiteral("value")).toInt() == 1;
            }
        EXPECT_EQ(s1.value(QStringLiteral("result")).toInt(), anyFlag ? 1 : 0) << "seed " << seed;
        EXPECT_GE(s1.value(QStringLiteral("langSocials")).toArray().size(), 2);
        screeningResults << s1.value(QStringLiteral("result")).toInt();

        const QJsonObject s2 = parsed(2, seed);
        EXPECT_EQ(at(s2, QStringLiteral("preliminaryScreeningResult.langSocials")).toArray().size(), 2);
        EXPECT_FALSE(at(s2, QStringLiteral("preliminaryScreeningResult.warningSigns")).toString().isEmpty());
        const QJsonValue mr = at(s2, QStringLiteral("mChat.result"));
        (mr.isDouble() ? mChatApplied : mChatNotApplied) = true;
        rescreenResults << s2.value(QStringLiteral("result")).toInt();

        const QJsonObject s3 = parsed(3, seed);
        const double cars = s3.value(QStringLiteral("carsScore")).toDouble();
        const int r = s3.value(QStringLiteral("result")).toInt();
        EXPECT_EQ(cars < 30, r == 0) << "CARS " << cars << " result " << r;
        diagnosisResults << r;
    }
    EXPECT_EQ(screeningResults, (QSet<int>{0, 1}));
    EXPECT_EQ(rescreenResults, (QSet<int>{0, 1, 2}));
    EXPECT_EQ(diagnosisResults, (QSet<int>{0, 1, 2}));
    EXPECT_TRUE(mChatApplied && mChatNotApplied);
}

TEST(ScaleResults, SameSeedSameRecordAndUnknownScalesHaveNone) {
    for (int scale : {1, 2, 3, 5, 6, 7}) {
        EXPECT_EQ(makeScaleResult(scale, 42), makeScaleResult(scale, 42)) << scale;
        QSet<QString> distinct;
        for (quint32 seed = 0; seed < 10; ++seed) distinct << makeScaleResult(scale, seed);
        EXPECT_GT(distinct.size(), 5) << scale;
    }
    for (int scale : {0, 4, 8, -1}) EXPECT_EQ(makeScaleResult(scale, 1), QStringLiteral("None")) << scale;
}

TEST(ScaleResults, ReportRowsReadRecordsIncludingEditedOnes) {
    struct Case { int scale; const char* json; const char* label; const char* value; };
    const Case cases[] = {
        {1, R"({"month":18.7,"warningSigns":[{"name":"A","value":0},{"name":"B","value":1}],"result":1})",
         "预警征象筛查", "B"},
        {1, R"({"month":18.7})", "月龄", "18月"},
        {1, R"({"referralStatus":1,"referral":"市妇幼保健院"})", "转诊建议", "上转：市妇幼保健院"},
        {1, R"({"referralStatus":0,"referral":""})", "转诊建议", "无"},
        {1, R"({"langSocials":[]})", "语言功能和社会交往能力", "未见异常"},
        // Developmental-quotient bands at their edges.
        {2, R"({"dsa":{"dqScore":130}})", "发育商总分", "130（优秀）"},
        {2, R"({"dsa":{"dqScore":129.5}})", "发育商总分", "129.5（良好）"},
        {2, R"({"dsa":{"dqScore":80}})", "发育商总分", "80（中等）"},
        {2, R"({"dsa":{"dqScore":79}})", "发育商总分", "79（发育偏离）"},
        {2, R"({"dsa":{"dqScore":69}})", "发育商总分", "69（发育障碍）"},
        {2, R"({"dsa":{}})", "发育商总分", ""},
        {2, R"({"mChat":{"result":"","itemPositive":0}})", "M-CHAT", "未施测"},
        {2, R"({"mChat":{"result":0,"itemPositive":2}})", "M-CHAT", "阳性项目2个，未见明显异常"},
        {2, R"({"abc":{"totalScore":0,"result":1}})", "ABC总分", "未施测"},
        {2, R"({"abc":{"totalScore":45,"result":1}})", "ABC总分", "45分，未通过"},
        {3, R"({"carsScore":29})", "CARS量表", "29分（非孤独症）"},
        {3, R"({"carsScore":30})", "CARS量表", "30分（孤独症）"},
        {3, R"({"recoveryAdvice1":1,"recoveryAdvice3":1,"recoveryAdvice4":1,"recoveryAdvice5":"音乐治疗"})",
         "干预康复建议", "家庭干预、机构干预、音乐治疗"},
        {3, R"({"comorbidities":"2","comorbiditiesText":"抽动障碍"})", "共患疾病", "有：抽动障碍"},
    };
    for (const auto& c : cases) {
        const auto rows = reportScoresFor(c.scale, QString::fromUtf8(c.json));
        EXPECT_EQ(rowValue(rows, QString::fromUtf8(c.label)), QString::fromUtf8(c.value))
            << c.scale << " " << c.json;
    }
    for (const char* bad : {"None", "", "{not json", "[1,2]", "42"})
        for (int scale : {1, 2, 3, 5}) {
            EXPECT_TRUE(reportScoresFor(scale, QString::fromLatin1(bad)).isEmpty()) << bad;
            EXPECT_TRUE(reportConclusionFor(scale, QString::fromLatin1(bad)).isEmpty()) << bad;
        }
}

TEST(ScaleResults, GeneratedRecordsGiveFullReportRowsAndAConclusion) {
    for (int scale : {1, 2, 3, 5, 6, 7})
        for (quint32 seed : {5u, 6u}) {
            const QString json = makeScaleResult(scale, seed);
            const auto rows = reportScoresFor(scale, json);
            EXPECT_GE(rows.size(), 3) << scale;
            for (const auto& r : rows) EXPECT_FALSE(r.label.isEmpty()) << scale;
            EXPECT_FALSE(reportConclusionFor(scale, json).isEmpty()) << scale;
        }
}
