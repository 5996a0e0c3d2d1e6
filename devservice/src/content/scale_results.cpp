/*
 * Builds sample result records for assessment scales as JSON text and turns such records back into
 * report table rows and a closing sentence. makeScaleResult seeds one Dice and hands it to the
 * generator for the scale, so the record depends only on scale and seed, and the order of draws
 * within a generator is part of its output. reportScoresFor and reportConclusionFor parse the text
 * again and share the wording helpers. They check value types as they read, because a record may
 * have been edited since it was made. Generators and readers are tied together only by key names
 * and numeric result codes, so a change to either has to be made on both sides.
 */
#include "scale_results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <random>

namespace corvani::dev {

namespace {

// mt19937 gives the same sequence everywhere; the standard distributions do not, so values are drawn
// with plain arithmetic on its output.
class Dice {
public:
    // Each call to between or chance takes one number from gen_, so adding, removing or reordering
    // a draw changes every later value for the same seed.
    explicit Dice(quint32 seed) : gen_(seed) {}
    // Needs hi >= lo: with hi one below lo the modulus would be zero.
    int between(int lo, int hi) { return lo + int(gen_() % quint32(hi - lo + 1)); }  // inclusive
    // Compares a draw from 1 to 100, so 0 percent never succeeds and 100 always does.
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::mt19937 gen_;
};

// The name/value pair written here is the shape that flaggedNames and the AD8 rows of
// reportScoresFor read back; value is 1 for a sign that is present and 0 otherwise.
QJsonObject item(const QString& name, int value) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

// Warning signs of the psychological and behavioural development screening, by the age (in months) at
// which each group applies.
struct SignGroup {
    // Inclusive upper bound in months; a group covers the ages above the previous group's bound up
    // to this one.
    int upToMonth;
    const char* signs[4];
};
// Must stay in ascending order of upToMonth, since makeScreening takes the first group that fits.
// makeRescreening also picks groups by index (4 to 7, the 18 to 36 month groups), so inserting a
// row shifts its choice.
constexpr SignGroup kWarningSigns[] = {
    {3, {"对很大的声音没有反应", "逗引时不出声、不微笑", "眼睛不看人脸、不追随移动的人或物", "俯卧时抬不起头"}},
    {6, {"很少发声，不会笑出声", "不会伸手抓东西", "双手紧握成拳、不能松开", "扶着也坐不住"}},
    {8, {"听到声音没有回应", "分不出生人和熟人", "不会把玩具从一只手换到另一只手", "不能独自坐稳"}},
    {12, {"叫名字没有反应", "不会模仿“再见”“欢迎”等动作", "不会用拇指和食指捏起小东西", "扶着东西也站不起来"}},
    {18, {"不会有意识地叫“爸爸”“妈妈”", "不会按要求指出人或东西", "与人没有目光对视", "不会独自走路"}},
    {24, {"说不出3样东西的名称", "不会按吩咐做简单的事", "不会用勺子吃饭", "不会扶着栏杆上台阶"}},
    {30, {"说不出2～3个字的短语", "兴趣单一、动作刻板", "不会示意大小便", "不会跑"}},
    {36, {"说不出自己的名字", "不会玩“拿棍当马骑”一类的假想游戏", "不会照样子画圆", "不会双脚跳"}},
    {48, {"不会说带形容词的句子", "不能按要求等待或轮流", "不会自己穿衣服", "不会单脚站立"}},
    {60, {"不能简单讲述事情的经过", "不知道自己是男孩还是女孩", "不会用筷子吃饭", "不会单脚跳"}},
    {72, {"不会表达自己的感受或想法", "不会和小朋友玩角色扮演游戏", "不会照样子画方形", "不会奔跑"}},
};

const char* kLangSocials[] = {"语言发育迟缓或出现倒退", "社会交往能力异常或出现倒退"};

const char* kAd8Items[] = {
    "判断力出现问题（如做决定困难、理财判断失误）",
    "对业余爱好和日常活动的兴趣减退",
    "反复说同样的话、问同样的问题",
    "学习使用工具、家电或器具有困难",
    "记不清当前的年份或月份",
    "处理复杂的财务事务有困难",
    "记不住约好的事情",
    "日常的记忆和思考能力持续变差",
};

const char* kLanguageDomains[] = {"语音", "词汇理解", "词汇表达", "语法", "语用"};

// Rounds to one decimal with halves away from zero: 2.25 becomes 22.5, then 23, then 2.3.
double roundTo1(double v) { return std::round(v * 10.0) / 10.0; }

// Draws an age, picks the signs for that age and marks some of them. The result is derived from
// the marks, so it can't contradict the two lists in the same record.
QJsonObject makeScreening(Dice& d) {
    // Gives 2.0 to 72.0 months, which the last group's bound of 72 still covers.
    const double month = roundTo1(d.between(20, 720) / 10.0);
    const SignGroup* group = &kWarningSigns[0];
    for (const auto& g : kWarningSigns) {
        // Set before the test, so group ends on the first row whose bound is not exceeded: 8.0
        // months stays in the 8 month group, while 8.1 goes on to the 12 month group.
        group = &g;
        if (month <= g.upToMonth) break;
    }
    // Gates all the marks below. Even when it is true every mark may come out 0, and the result is
    // then 0 as well.
    const bool abnormal = d.chance(35);
    QJsonArray signs;
    int present = 0;
    for (const char* s : group->signs) {
        // When abnormal is false the && skips the draw, so the count of numbers used differs
        // between the two kinds of record.
        const int v = abnormal && d.chance(40) ? 1 : 0;
        present += v;
        signs.append(item(QString::fromUtf8(s), v));
    }
    QJsonArray langSocials;
    for (const char* s : kLangSocials) {
        const int v = abnormal && d.chance(45) ? 1 : 0;
        present += v;
        langSocials.append(item(QString::fromUtf8(s), v));
    }
    return {
        {QStringLiteral("generated"), 0},
        {QStringLiteral("month"), month},
        {QStringLiteral("warningSigns"), signs},
        {QStringLiteral("langSocials"), langSocials},
        {QStringLiteral("result"), present > 0 ? 1 : 0},
        {QStringLiteral("referralStatus"), 0},
        {QStringLiteral("referral"), QString()},
    };
}

// Builds the earlier screening, the developmental scores, M-CHAT and ABC in turn, then derives the
// overall result from the last three.
QJsonObject makeRescreening(Dice& d) {
    const double month = roundTo1(d.between(120, 720) / 10.0);

    // The preceding screening: either clear, or the failed warning signs named.
    QString signs = QStringLiteral("未见异常");
    // Six records in ten name failed signs; the others keep the "未见异常" text set above.
    if (d.chance(60)) {
        const SignGroup& g = kWarningSigns[d.between(4, 7)];
        QStringList failed;
        for (const char* s : g.signs)
            if (d.chance(50)) failed << QString::fromUtf8(s);
        // With each of the four signs at 50 percent, one time in sixteen none is drawn; the first
        // sign is then used so the text is never empty.
        if (failed.isEmpty()) failed << QString::fromUtf8(g.signs[0]);
        signs = failed.join(QStringLiteral("、"));
    }
    // The two draws sit in a braced list, which C++ evaluates left to right, so their order is
    // fixed.
    const QJsonArray prelimLang{QJsonObject{{QStringLiteral("value"), d.chance(40) ? 1 : 0}},
                                QJsonObject{{QStringLiteral("value"), d.chance(40) ? 1 : 0}}};

    // Developmental scale: five domain scores around one overall level.
    const int level = d.between(55, 135);
    // The five scores scatter by up to 12 around one level, so they resemble each other as one
    // child's scores would. With level from 55 to 135 they run from 43 to 147.
    QJsonObject dsa;
    int sum = 0;
    for (int i = 1; i <= 5; ++i) {
        const int s = std::max(30, level + d.between(-12, 12));
        sum += s;
        dsa.insert(QStringLiteral("dqScore%1").arg(i), s);
    }
    // Mean of the five scores: 70, 75, 80, 82 and 81 add up to 388 and give 77.6. The divisor has
    // to match the loop count.
    dsa.insert(QStringLiteral("dqScore"), roundTo1(sum / 5.0));

    // M-CHAT is for 16 to 30 months; ABC from 24 months on.
    QJsonObject mChat{{QStringLiteral("result"), QString()}, {QStringLiteral("itemPositive"), 0}};
    if (month >= 16 && month <= 30) {
        const int positive = d.between(0, 8);
        mChat = {{QStringLiteral("result"), positive >= 3 ? 1 : 0}, {QStringLiteral("itemPositive"), positive}};
    }
    // Outside the age range all ABC scores stay 0, and reportScoresFor shows a total of 0 as not
    // administered.
    QJsonObject abc{{QStringLiteral("totalScore"), 0}, {QStringLiteral("result"), 0}};
    for (int i = 1; i <= 5; ++i) abc.insert(QStringLiteral("score%1").arg(i), 0);
    if (month >= 24) {
        int total = 0;
        const int maxima[] = {26, 38, 38, 31, 25};
        // One percentage shared by all five parts, so they rise together. At severity 20 the
        // integer divisions give 5, 7, 7, 6 and 5, a total of 30, before each part gets 0 to 6
        // more; the cut-off below is 31. The min keeps each part within its own maximum.
        const int severity = d.between(0, 60);
        for (int i = 1; i <= 5; ++i) {
            const int s = std::min(maxima[i - 1], severity * maxima[i - 1] / 100 + d.between(0, 6));
            total += s;
            abc.insert(QStringLiteral("score%1").arg(i), s);
        }
        abc.insert(QStringLiteral("totalScore"), total);
        abc.insert(QStringLiteral("result"), total >= 31 ? 1 : 0);
    }

    const double dq = dsa.value(QStringLiteral("dqScore")).toDouble();
    int result = 0;
    // A failed M-CHAT or ABC outranks the developmental score: a dqScore of 75 with a positive ABC
    // gives 2, not 1. toInt(-1) turns the empty string of an M-CHAT that was not administered into
    // -1, which can't match.
    if (mChat.value(QStringLiteral("result")).toInt(-1) == 1 || abc.value(QStringLiteral("result")).toInt() == 1)
        result = 2;
    else if (dq >= 70 && dq < 80)
        result = 1;

    return {
        {QStringLiteral("generated"), 0},
        {QStringLiteral("month"), month},
        {QStringLiteral("preliminaryScreeningResult"),
         QJsonObject{{QStringLiteral("warningSigns"), signs}, {QStringLiteral("langSocials"), prelimLang}}},
        {QStringLiteral("medicalHistory"),
         QJsonObject{{QStringLiteral("array"), QJsonArray()}, {QStringLiteral("text"), QString()}}},
        {QStringLiteral("dsa"), dsa},
        {QStringLiteral("mChat"), mChat},
        {QStringLiteral("abc"), abc},
        {QStringLiteral("result"), result},
        {QStringLiteral("referral"), QStringLiteral("0")},
        {QStringLiteral("referralText"), QString()},
    };
}

// Draws only the CARS score and the age; the free-text fields are left empty and the advice flags
// at 0.
QJsonObject makeDiagnosis(Dice& d) {
    const double cars = d.between(30, 90) / 2.0;  // 15 to 45 in half points
    // The codes are not in order of severity: 29.5 gives 0 (ruled out), 30 to 35.5 gives 2
    // (undecided) and 36 upwards gives 1 (confirmed). diagnosisConclusion relies on the same
    // numbering.
    const int result = cars < 30 ? 0 : (cars >= 36 ? 1 : 2);
    QJsonObject o{
        {QStringLiteral("generated"), 0},
        {QStringLiteral("month"), roundTo1(d.between(180, 720) / 10.0)},
        {QStringLiteral("medicalHistory"), QString()},
        {QStringLiteral("behavioralObservation"), QString()},
        {QStringLiteral("physicalNeuroCheck"), QString()},
        {QStringLiteral("carsScore"), cars},
        {QStringLiteral("otherScale"), QString()},
        {QStringLiteral("examinations"), QString()},
        {QStringLiteral("result"), result},
        {QStringLiteral("comorbidities"), QStringLiteral("1")},
        {QStringLiteral("comorbiditiesText"), QString()},
        {QStringLiteral("recoveryAdvice5"), QString()},
    };
    // Numbers 1 to 4 are flags, while recoveryAdvice5 above holds text that is reported only when
    // flag 4 is set.
    for (int i = 1; i <= 4; ++i) o.insert(QStringLiteral("recoveryAdvice%1").arg(i), 0);
    return o;
}

QJsonObject makeAd8(Dice& d) {
    QJsonArray items;
    int total = 0;
    // One percentage for the whole record, so records range from no changes at all (0) to mostly
    // changed items, rather than all hovering around the same total.
    const int tendency = d.between(0, 60);
    for (const char* s : kAd8Items) {
        const int v = d.chance(tendency) ? 1 : 0;
        total += v;
        items.append(item(QString::fromUtf8(s), v));
    }
    return {
        {QStringLiteral("generated"), 0},
        {QStringLiteral("month"), roundTo1(d.between(720, 9600) / 10.0)},
        {QStringLiteral("items"), items},
        {QStringLiteral("totalScore"), total},
        {QStringLiteral("result"), total >= 2 ? 1 : 0},
    };
}

// Scores five domains around one level and derives the total, the language age and the result from
// them.
QJsonObject makeLanguage(Dice& d) {
    const double month = roundTo1(d.between(240, 840) / 10.0);
    const int level = d.between(45, 100);
    QJsonArray domains;
    int sum = 0;
    for (const char* s : kLanguageDomains) {
        // Clamping is needed at the top: level 100 plus 15 would give 115.
        const int v = std::clamp(level + d.between(-15, 15), 0, 100);
        sum += v;
        domains.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(s)}, {QStringLiteral("score"), v}});
    }
    // Integer division drops the fraction, so 424 gives 84 and falls just short of the 85 needed
    // for result 0. The 5 must follow the number of entries in kLanguageDomains.
    const int total = sum / 5;
    // The factor reaches 1 at a total of 90, so a higher total puts the language age above the
    // real age. At 60 months a total of 70 gives 60 * 0.9 = 54.0.
    const double languageAge = roundTo1(month * (0.55 + total / 200.0));
    return {
        {QStringLiteral("generated"), 0},
        {QStringLiteral("month"), month},
        {QStringLiteral("domains"), domains},
        {QStringLiteral("totalScore"), total},
        {QStringLiteral("languageAge"), languageAge},
        {QStringLiteral("result"), total >= 85 ? 0 : (total >= 70 ? 1 : 2)},
    };
}

QJsonObject makeAttention(Dice& d) {
    // Eighteen items rated 0 to 3: nine on inattention, nine on hyperactivity and impulsivity; a part
    // counts as positive with six or more items rated 2 or 3.
    const int inattention = d.between(0, 70), hyperactivity = d.between(0, 70);
    // Index 0 is inattention and index 1 is hyperactivity, for both arrays.
    int scores[2] = {0, 0}, positives[2] = {0, 0};
    for (int part = 0; part < 2; ++part)
        for (int i = 0; i < 9; ++i) {
            // The first draw decides whether the item is rated 2 or 3 or else 0 or 1, the second
            // picks within that pair; every item therefore uses exactly two draws.
            const int v = d.chance(part == 0 ? inattention : hyperactivity) ? d.between(2, 3) : d.between(0, 1);
            scores[part] += v;
            if (v >= 2) ++positives[part];
        }
    // The result below combines these two: 0 for neither, 1 for inattention alone, 2 for
    // hyperactivity alone, 3 for both. attentionConclusion uses the same codes.
    const bool a = positives[0] >= 6, h = positives[1] >= 6;
    return {
        {QStringLiteral("generated"), 0},
        {QStringLiteral("month"), roundTo1(d.between(720, 1920) / 10.0)},
        {QStringLiteral("inattentionScore"), scores[0]},
        {QStringLiteral("inattentionPositive"), positives[0]},
        {QStringLiteral("hyperactivityScore"), scores[1]},
        {QStringLiteral("hyperactivityPositive"), positives[1]},
        {QStringLiteral("totalScore"), scores[0] + scores[1]},
        {QStringLiteral("result"), a && h ? 3 : (h ? 2 : (a ? 1 : 0))},
    };
}

// ---- reading records back (they may have been edited at the console) ----

QString num(const QJsonValue& v) {
    // Up to ten significant digits without trailing zeros, so 77.6 prints as 77.6 and 54.0 as 54.
    // Strings pass through unchanged, and anything else, including a missing key, becomes empty
    // text.
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 10);
    if (v.isString()) return v.toString();
    return {};
}

// Joins the names of entries whose value is the number 1. A missing list or one that is not an
// array counts as empty and so also reads "未见异常".
QString flaggedNames(const QJsonValue& list) {
    QStringList names;
    for (const auto& v : list.toArray())
        if (v.toObject().value(QStringLiteral("value")).toInt() == 1)
            names << v.toObject().value(QStringLiteral("name")).toString();
    return names.isEmpty() ? QStringLiteral("未见异常") : names.join(QStringLiteral("、"));
}

// Accepts the number 1 and the string "1", since toInt yields 0 for a string.
bool isOne(const QJsonValue& v) { return v.toInt() == 1 || v.toString() == QLatin1String("1"); }

// Tests the lower bounds from the top down, each inclusive: 80 is "中等" and 79.9 is "发育偏离". A value
// that is not a number gives empty text, and the caller then leaves out the brackets.
QString dqBand(const QJsonValue& v) {
    if (!v.isDouble()) return {};
    const double s = v.toDouble();
    if (s >= 130) return QStringLiteral("优秀");
    if (s >= 110) return QStringLiteral("良好");
    if (s >= 80) return QStringLiteral("中等");
    if (s >= 70) return QStringLiteral("发育偏离");
    return QStringLiteral("发育障碍");
}

QString rescreenConclusion(const QJsonValue& v) {
    // A missing or non-numeric result becomes -1 and so empty text. A plain toInt would turn it
    // into 0, which reads as no abnormality.
    switch (v.isDouble() ? v.toInt() : -1) {
    case 0: return QStringLiteral("未见明显异常，3个月内复查");
    case 1: return QStringLiteral("可疑（“儿心量表-II”评估分为70～79分），3个月内复查");
    case 2: return QStringLiteral("异常，建议转诊进一步诊断");
    default: return {};
    }
}

QString diagnosisConclusion(const QJsonValue& v) {
    switch (v.isDouble() ? v.toInt() : -1) {
    case 0: return QStringLiteral("排除孤独症");
    case 1: return QStringLiteral("确诊孤独症");
    case 2: return QStringLiteral("未确诊，2个月后复查");
    default: return {};
    }
}

// Takes a plain int, unlike the two functions above, so the caller does the type check and passes
// -1 when there is no number.
QString languageConclusion(int r) {
    switch (r) {
    case 0: return QStringLiteral("语言能力与同龄儿童相当");
    case 1: return QStringLiteral("语言能力轻度落后，建议家庭语言训练并定期复查");
    case 2: return QStringLiteral("语言能力明显落后，建议进一步评估和专业干预");
    default: return {};
    }
}

QString attentionConclusion(int r) {
    switch (r) {
    case 0: return QStringLiteral("未见明显注意缺陷或多动表现");
    case 1: return QStringLiteral("注意缺陷表现突出，建议进一步评估");
    case 2: return QStringLiteral("多动冲动表现突出，建议进一步评估");
    case 3: return QStringLiteral("注意缺陷与多动冲动表现均突出，建议进一步评估");
    default: return {};
    }
}

// Accepts only a JSON object and leaves *out untouched on failure. The "None" that makeScaleResult
// returns for a scale without a generator fails here, so both readers return empty results for it.
bool parse(const QString& json, QJsonObject* out) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

}  // namespace

// Unknown numbers give an empty string. Scale 4 has a name here although makeScaleResult builds no
// record for it.
QString scaleDisplayName(int scale) {
    switch (scale) {
    case 1: return QStringLiteral("初筛");
    case 2: return QStringLiteral("复筛");
    case 3: return QStringLiteral("诊断");
    case 4: return QStringLiteral("复诊");
    case 5: return QStringLiteral("AD8量表");
    case 6: return QStringLiteral("语言能力量表");
    case 7: return QStringLiteral("注意力缺陷评定量表");
    default: return {};
    }
}

QString makeScaleResult(int scale, quint32 seed) {
    // Mixing the scale into the seed lets the same seed start a different sequence for each scale.
    // The product is unsigned and wraps without harm.
    Dice d(seed ^ (quint32(scale) * 0x9E3779B9u));
    QJsonObject o;
    switch (scale) {
    case 1: o = makeScreening(d); break;
    case 2: o = makeRescreening(d); break;
    case 3: o = makeDiagnosis(d); break;
    case 5: o = makeAd8(d); break;
    case 6: o = makeLanguage(d); break;
    case 7: o = makeAttention(d); break;
    // Not JSON on purpose of the readers' check: parse rejects it, so such a record yields no rows
    // and no conclusion.
    default: return QStringLiteral("None");
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Rows are appended in the order they appear in the report table. Text that can't be parsed gives
// no rows, while a missing field mostly leaves an empty or default cell so that the table keeps
// its shape.
QList<ReportScore> reportScoresFor(int scale, const QString& testResultJson) {
    QJsonObject o;
    if (!parse(testResultJson, &o)) return {};
    QList<ReportScore> rows;
    const auto add = [&rows](const QString& label, const QString& value) { rows.append({label, value}); };
    const auto month = o.value(QStringLiteral("month"));
    // Whole months, cut off rather than rounded: 35.9 shows as 35. Without a numeric month the row
    // is left out.
    if (month.isDouble()) add(QStringLiteral("月龄"), QString::number(int(month.toDouble())) + QStringLiteral("月"));

    switch (scale) {
    case 1: {
        add(QStringLiteral("预警征象筛查"), flaggedNames(o.value(QStringLiteral("warningSigns"))));
        add(QStringLiteral("语言功能和社会交往能力"), flaggedNames(o.value(QStringLiteral("langSocials"))));
        const auto r = o.value(QStringLiteral("result"));
        // Three outcomes: 1 is abnormal, any other number is clear, and a missing result leaves
        // the cell empty instead of claiming a clear screening.
        add(QStringLiteral("初筛结果"), r.isDouble() ? (r.toInt() == 1 ? QStringLiteral("异常") : QStringLiteral("未见异常"))
                                                   : QString());
        const QString referral = o.value(QStringLiteral("referral")).toString();
        // The referral text is shown only when the flag is set, so text left behind with the flag
        // at 0 does not reach the report.
        add(QStringLiteral("转诊建议"), isOne(o.value(QStringLiteral("referralStatus")))
                                            ? QStringLiteral("上转：") + referral
                                            : QStringLiteral("无"));
        break;
    }
    case 2: {
        const QJsonObject pre = o.value(QStringLiteral("preliminaryScreeningResult")).toObject();
        add(QStringLiteral("初筛预警征象"), pre.value(QStringLiteral("warningSigns")).toString());
        const QJsonObject dsa = o.value(QStringLiteral("dsa")).toObject();
        // Worked out from the stored total, so an edited score gets a matching band: 77.6 is shown
        // as "77.6（发育偏离）".
        const QString band = dqBand(dsa.value(QStringLiteral("dqScore")));
        add(QStringLiteral("发育商总分"), num(dsa.value(QStringLiteral("dqScore"))) +
                                              (band.isEmpty() ? QString() : QStringLiteral("（%1）").arg(band)));
        // The order must match dqScore1 to dqScore5, as the key is built from the index plus one.
        const char* domains[] = {"大运动", "精细动作", "适应能力", "语言", "社会行为"};
        for (int i = 0; i < 5; ++i)
            add(QString::fromUtf8(domains[i]) + QStringLiteral("得分"),
                num(dsa.value(QStringLiteral("dqScore%1").arg(i + 1))));
        const QJsonObject mChat = o.value(QStringLiteral("mChat")).toObject();
        const auto mr = mChat.value(QStringLiteral("result"));
        // Both values go into one arg call, which fills the markers in a single pass; with chained
        // calls a marker inside the first value would be replaced too.
        add(QStringLiteral("M-CHAT"), !mr.isDouble() ? QStringLiteral("未施测")
                                                     : QStringLiteral("阳性项目%1个，%2")
                                                           .arg(num(mChat.value(QStringLiteral("itemPositive"))),
                                                                mr.toInt() == 1 ? QStringLiteral("未通过")
                                                                                : QStringLiteral("未见明显异常")));
        const QJsonObject abc = o.value(QStringLiteral("abc")).toObject();
        const double abcTotal = abc.value(QStringLiteral("totalScore")).toDouble();
        add(QStringLiteral("ABC总分"), abcTotal == 0 ? QStringLiteral("未施测")
                                                     : QStringLiteral("%1分，%2").arg(
                                                           num(abc.value(QStringLiteral("totalScore"))),
                                                           isOne(abc.value(QStringLiteral("result")))
                                                               ? QStringLiteral("未通过")
                                                               : QStringLiteral("未见明显异常")));
        add(QStringLiteral("复筛结果"), rescreenConclusion(o.value(QStringLiteral("result"))));
        break;
    }
    case 3: {
        const auto cars = o.value(QStringLiteral("carsScore"));
        // The wording in brackets comes from the score alone, with 30 as the boundary, while the
        // diagnosis row below comes from the stored result.
        add(QStringLiteral("CARS量表"), cars.isDouble() ? QStringLiteral("%1分（%2）")
                                                             .arg(num(cars), cars.toDouble() < 30
                                                                                 ? QStringLiteral("非孤独症")
                                                                                 : QStringLiteral("孤独症"))
                                                       : QString());
        add(QStringLiteral("诊断结果"), diagnosisConclusion(o.value(QStringLiteral("result"))));
        // The code is a string here, as makeDiagnosis writes it; only "2" brings in the text of
        // the accompanying conditions.
        const bool comorbid = o.value(QStringLiteral("comorbidities")).toString() == QLatin1String("2");
        add(QStringLiteral("共患疾病"),
            comorbid ? QStringLiteral("有：") + o.value(QStringLiteral("comorbiditiesText")).toString()
                     : QStringLiteral("无"));
        QStringList advice;
        const char* kinds[] = {"家庭干预", "社区干预", "机构干预"};
        for (int i = 0; i < 3; ++i)
            if (isOne(o.value(QStringLiteral("recoveryAdvice%1").arg(i + 1)))) advice << QString::fromUtf8(kinds[i]);
        if (isOne(o.value(QStringLiteral("recoveryAdvice4"))))
            advice << o.value(QStringLiteral("recoveryAdvice5")).toString();
        // Flag 4 may be set with no text in recoveryAdvice5; dropping the empty entry avoids a
        // stray separator in the joined list.
        advice.removeAll(QString());
        add(QStringLiteral("干预康复建议"), advice.join(QStringLiteral("、")));
        break;
    }
    case 5: {
        const QJsonArray items = o.value(QStringLiteral("items")).toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonObject it = items[i].toObject();
            // The name is filled in by the second arg call, after the number, so markers within
            // the name are left alone.
            add(QStringLiteral("%1. %2").arg(i + 1).arg(it.value(QStringLiteral("name")).toString()),
                it.value(QStringLiteral("value")).toInt() == 1 ? QStringLiteral("是，有改变")
                                                              : QStringLiteral("否，无改变"));
        }
        add(QStringLiteral("总分"), num(o.value(QStringLiteral("totalScore"))));
        break;
    }
    case 6: {
        // The rows follow the stored array, so their labels come from the record and not from
        // kLanguageDomains.
        for (const auto& v : o.value(QStringLiteral("domains")).toArray())
            add(v.toObject().value(QStringLiteral("name")).toString(), num(v.toObject().value(QStringLiteral("score"))));
        add(QStringLiteral("综合得分"), num(o.value(QStringLiteral("totalScore"))));
        const auto age = o.value(QStringLiteral("languageAge"));
        if (age.isDouble()) add(QStringLiteral("语言发育月龄"), QString::number(int(age.toDouble())) + QStringLiteral("月"));
        break;
    }
    case 7: {
        add(QStringLiteral("注意缺陷得分"), QStringLiteral("%1（阳性条目%2项）")
                                                .arg(num(o.value(QStringLiteral("inattentionScore"))),
                                                     num(o.value(QStringLiteral("inattentionPositive")))));
        add(QStringLiteral("多动冲动得分"), QStringLiteral("%1（阳性条目%2项）")
                                                .arg(num(o.value(QStringLiteral("hyperactivityScore"))),
                                                     num(o.value(QStringLiteral("hyperactivityPositive")))));
        add(QStringLiteral("总分"), num(o.value(QStringLiteral("totalScore"))));
        break;
    }
    // Scales without a case keep whatever was added before the switch, at most the month row.
    default:
        break;
    }
    return rows;
}

// Reads the stored result code rather than recomputing it from the scores, so an edited score does
// not change the conclusion unless the result is edited too.
QString reportConclusionFor(int scale, const QString& testResultJson) {
    QJsonObject o;
    if (!parse(testResultJson, &o)) return {};
    const auto r = o.value(QStringLiteral("result"));
    switch (scale) {
    case 1:
        // Without a numeric result there is no conclusion; otherwise the line below would report a
        // clear screening.
        if (!r.isDouble()) return {};
        return r.toInt() == 1 ? QStringLiteral("初筛发现异常，建议到上级医疗机构进一步复筛。")
                              : QStringLiteral("初筛未见异常，请按时进行儿童保健随访。");
    case 2: {
        const QString c = rescreenConclusion(r);
        // An empty conclusion is returned as it is, so the report never shows the label with
        // nothing after it.
        return c.isEmpty() ? c : QStringLiteral("复筛结果：%1。").arg(c);
    }
    case 3: {
        const QString c = diagnosisConclusion(r);
        return c.isEmpty() ? c : QStringLiteral("诊断结果：%1。").arg(c);
    }
    case 5:
        if (!r.isDouble()) return {};
        return r.toInt() == 1 ? QStringLiteral("AD8总分达到2分及以上，提示可能存在认知功能损害，建议进一步评估。")
                              : QStringLiteral("AD8总分低于2分，未见明显认知功能改变。");
    case 6: {
        // The -1 matches no case and gives empty text, which keeps a missing result from reading
        // as code 0.
        const QString c = languageConclusion(r.isDouble() ? r.toInt() : -1);
        return c.isEmpty() ? c : c + QStringLiteral("。");
    }
    case 7: {
        const QString c = attentionConclusion(r.isDouble() ? r.toInt() : -1);
        return c.isEmpty() ? c : c + QStringLiteral("。");
    }
    default:
        return {};
    }
}

}  // namespace corvani::dev
