// Test users with their relatives, and the region look-up.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "api.h"
#include "database.h"

#include "content/regions.h"

namespace corvani::dev {

namespace {

// Reads columns by position, so a SELECT handed to it must list id, name, sex and the rest in
// exactly this order; testUserList and testUserParents both do. The query must already stand on a
// row, since next() is left to the caller.
QJsonObject userRow(Sql& q)
{
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("name"), q.value(1).toString()},
        {QStringLiteral("sex"), q.value(2).toInt()},
        {QStringLiteral("birthday"), q.value(3).toLongLong()},
        {QStringLiteral("phone"), q.value(4).toString()},
        {QStringLiteral("idCard"), q.value(5).toString()},
        {QStringLiteral("hospitalId"), q.value(6).toString()},
        {QStringLiteral("region"), q.value(7).toString()},
        {QStringLiteral("regionName"), q.value(8).toString()},
        {QStringLiteral("address"), q.value(9).toString()},
        {QStringLiteral("createTime"), q.value(10).toLongLong()},
        {QStringLiteral("serialNumber"), q.value(11).toString()},
    };
}

// Gives an empty array both when the user has no relatives and when the query fails, so callers
// can insert the result without a check. Ordering by relation keeps the positions steady between
// reads.
QJsonArray relativesOf(qint64 userId)
{
    QJsonArray parents;
    Sql q("SELECT id, relation, name, phone, birthday, education, occupation FROM relative "
          "WHERE test_user_id = ? ORDER BY relation");
    q.bind(userId);
    if (!q.exec())
        return parents;
    while (q.next()) {
        // A missing birthday goes out as an empty string instead of null, while a stored one goes
        // out as a number, so readers of this field meet two JSON types.
        parents.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("relation"), q.value(1).toInt()},
            {QStringLiteral("name"), q.value(2).toString()},
            {QStringLiteral("phone"), q.value(3).toString()},
            {QStringLiteral("birthday"),
             q.value(4).isNull() ? QJsonValue(QString()) : QJsonValue(q.value(4).toLongLong())},
            {QStringLiteral("education"), q.value(5).toString()},
            {QStringLiteral("occupation"), q.value(6).toString()},
        });
    }
    return parents;
}

// A code field sent as text or as a number; "" when empty.
QString codeField(Args& a, const char* key, const QString& label)
{
    const QJsonValue v = a.value(key);
    // JSON numbers arrive as doubles: 3 becomes "3", while 3.5 differs from its whole part and is
    // recorded as a failure on the Args. The empty text returned then looks like an empty field,
    // so the caller has to check failed() before using it.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != qint64(d)) {
            a.fail(QStringLiteral("%1格式不正确").arg(label));
            return {};
        }
        return QString::number(qint64(d));
    }
    return a.text(key, label, false, 8);
}

// One checked entry of the "parents" list, held until the user row is written. The codes stay text
// so that an empty code can be told from code 0, which is a valid occupation.
struct Relative {
    int relation = 0;
    bool empty = true;
    QString name, phone, education, occupation;
    // Optional because 0 is a real timestamp and can't stand for "not given".
    std::optional<qint64> birthday;
};

}  // namespace

Envelope Api::testUserList(Call& call)
{
    Args& a = call.query;
    const qint64 page = a.page();
    const qint64 pageSize = a.pageSize();
    const QString name = a.text("name", QStringLiteral("姓名"), false, 50);
    const QString phone = a.text("phone", QStringLiteral("电话"), false, 20);
    if (a.failed())
        return Envelope::fail(a.error(), kBadRequest);
    // Pages count from 1: page 3 with 20 rows starts at offset 40.
    const qint64 offset = (page - 1) * pageSize;
    // Filters match as plain substrings (instr), never as patterns. A filtered list is found once
    // (all matching ids, newest first) and then paged from memory until the next write.
    qint64 total = 0;
    QList<qint64> pageIds;
    if (!name.isEmpty() || !phone.isEmpty()) {
        // Both filters are part of the key, because the cached ids are the answer for this pair
        // only. In SQLite, instr() with an empty search text yields 1, so a filter left as empty
        // text doesn't narrow the list.
        const QString key = QStringLiteral("test_user|%1|%2").arg(name, phone);
        const IdListCache::List ids = IdListCache::get(key, [&](QList<qint64>& out) {
            Sql q("SELECT id FROM test_user INDEXED BY test_user_created WHERE instr(name, ?) > 0 "
                  "AND instr(phone, ?) > 0 ORDER BY create_time DESC, id DESC");
            return q.bind({name, phone}).appendIds(out);
        });
        if (!ids)
            return Envelope::fail(QStringLiteral("查询失败"), kServerError);
        total = ids->size();
        // The offset is capped at the list size, so a page past the end comes out empty: with 45
        // matches, page 4 of 20 asks for offset 60, is capped to 45 and gets no ids.
        pageIds = ids->mid(qMin<qint64>(offset, total), pageSize);
    } else {
        // Kept by the database's triggers.
        total = Sql("SELECT value FROM kept_count WHERE name = 'test_user'").scalar().toLongLong();
        // Uses the same order as the filtered search. The id breaks ties between users created in
        // the same instant, without which a row could repeat or go missing between pages.
        Sql q("SELECT id FROM test_user INDEXED BY test_user_created ORDER BY create_time DESC, id DESC LIMIT ? OFFSET ?");
        if (!q.bind({pageSize, offset}).appendIds(pageIds))
            return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    }
    QJsonArray rows;
    // Loading the rows one by one in pageIds order keeps the list sorted without a second ORDER
    // BY. An id that can't be read any more is left out, while total stays as it was counted.
    for (qint64 id : pageIds) {
        Sql q("SELECT id, name, sex, birthday, phone, id_card, hospital_id, region, region_name, address, "
              "create_time, serial_number FROM test_user WHERE id = ?");
        q.bind(id);
        if (q.exec() && q.next())
            rows.append(userRow(q));
    }
    // Rows carry their relatives, so that an edit opened from the list keeps them.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // toObject() returns a copy, so the changed object has to be written back into the array.
        QJsonObject row = rows[i].toObject();
        row.insert(QStringLiteral("parents"), relativesOf(row.value(QStringLiteral("id")).toInteger()));
        rows[i] = row;
    }
    return Envelope::ok(QStringLiteral("查询成功"), pagedResult(rows, total));
}

Envelope Api::testUserParents(Call& call)
{
    // Dereferencing id further down relies on the failed() check: the field is required, so a
    // missing or bad value ends the request first.
    const auto id = call.query.integer("testUserId", QStringLiteral("用户ID"), true, 1);
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);
    Sql q("SELECT id, name, sex, birthday, phone, id_card, hospital_id, region, region_name, address, "
          "create_time, serial_number FROM test_user WHERE id = ?");
    q.bind(*id);
    if (!q.exec() || !q.next())
        return Envelope::fail(QStringLiteral("用户不存在"));
    QJsonObject user = userRow(q);
    user.insert(QStringLiteral("parents"), relativesOf(*id));
    return Envelope::ok(QStringLiteral("查询成功"), user);
}

Envelope Api::testUserAdd(Call& call)
{
    Envelope out;
    // The returned message is ignored because the same refusal is already in the envelope.
    saveTestUser(call, true, &out);
    return out;
}

Envelope Api::testUserEdit(Call& call)
{
    Envelope out;
    saveTestUser(call, false, &out);
    return out;
}

// Shared by add and edit. It checks the whole request before opening the transaction, then writes
// the user and the relatives together. A refusal fills out and returns its message; success fills
// out and returns an empty string.
QString Api::saveTestUser(Call& call, bool adding, Envelope* out)
{
    auto refuse = [&](const QString& msg, int code = kBadRequest) {
        *out = Envelope::fail(msg, code);
        return msg;
    };
    Args& b = call.body;
    // The id is read only for an edit; when adding, the database assigns it and any id in the body
    // is ignored.
    const std::optional<qint64> id = adding ? std::nullopt : b.integer("id", QStringLiteral("用户ID"), true, 1);
    const QString name = b.text("name", QStringLiteral("姓名"), true, 50);
    const auto sex = b.integer("sex", QStringLiteral("性别"), true, 1, 3);
    const auto birthday = b.integer("birthday", QStringLiteral("出生日期"), true);
    const QString phone = b.text("phone", QStringLiteral("联系电话"), true, 20);
    const QString idCard = b.text("idCard", QStringLiteral("身份证号"), false, 32);
    const QString hospitalId = b.text("hospitalId", QStringLiteral("用户ID"), false, 64);
    const QString region = b.text("region", QStringLiteral("所属区域"), true, 80);
    const QString address = b.text("address", QStringLiteral("详细地址"), true, 200);
    if (b.failed())
        return refuse(b.error());
    // Birthdays before 1970 are negative milliseconds, so the lower bound is a computed date and
    // not 0. It is taken at local midnight.
    const qint64 earliest = QDate(1900, 1, 1).startOfDay().toMSecsSinceEpoch();
    if (*birthday < earliest || *birthday > nowMs())
        return refuse(QStringLiteral("出生日期不正确"));
    // Eleven digits: a 1, then 3 to 9, then nine more. Being static, the pattern is built once and
    // reused by later calls.
    static const QRegularExpression mobile(QStringLiteral("^1[3-9]\\d{9}$"));
    if (!mobile.match(phone).hasMatch())
        return refuse(QStringLiteral("联系电话格式不正确"));

    // The region: four or five codes, each a child of the one before.
    const QStringList codes = region.split(QLatin1Char(','));
    if (codes.size() < 4)
        return refuse(QStringLiteral("所属区域填写不完整"));
    if (codes.size() > 5)
        return refuse(QStringLiteral("所属区域不正确"));
    QStringList names;
    // Starts empty, so the first code must be a region without a parent. Each accepted code then
    // becomes the parent expected of the next, which refuses codes that exist but belong to
    // different branches.
    QString parent;
    for (const QString& code : codes) {
        Sql q("SELECT name, parent_code FROM region WHERE code = ?");
        q.bind(code);
        if (!q.exec() || !q.next() || q.value(1).toString() != parent)
            return refuse(QStringLiteral("所属区域不正确"));
        // The names come from the region table, not from the request, so the stored region_name
        // follows the codes in the same order.
        names.append(q.value(0).toString());
        parent = code;
    }

    // Relatives: each one empty or complete.
    QList<Relative> relatives;
    const QJsonValue parentsValue = b.value("parents");
    // Leaving out "parents", or sending null, keeps the stored relatives untouched on an edit.
    // Removing one takes an entry with its fields empty.
    const bool parentsGiven = !parentsValue.isUndefined() && !parentsValue.isNull();
    if (parentsGiven) {
        if (!parentsValue.isArray() || parentsValue.toArray().size() > 2)
            return refuse(QStringLiteral("家属信息格式不正确"));
        const QJsonArray list = parentsValue.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list[i].isObject())
                return refuse(QStringLiteral("家属信息格式不正确"));
            // Each entry gets its own Args, so its errors are collected apart from those of the
            // main body and carry the label of the relative concerned.
            Args p(list[i].toObject());
            const QString which = i == 0 ? QStringLiteral("亲属一") : QStringLiteral("亲属二");
            Relative r;
            // Without a relation the position decides: the first entry becomes 1, the second 2. If
            // the first says 2 and the second says nothing, both are 2 and the duplicate check
            // below refuses them.
            r.relation = int(p.integer("relation", which + QStringLiteral("关系"), false, 1, 2).value_or(i + 1));
            r.name = p.text("name", which + QStringLiteral("姓名"), false, 50);
            r.phone = p.text("phone", which + QStringLiteral("联系电话"), false, 32);
            r.birthday = p.integer("birthday", which + QStringLiteral("出生日期"), false);
            r.education = codeField(p, "education", which + QStringLiteral("文化程度"));
            r.occupation = codeField(p, "occupation", which + QStringLiteral("职业"));
            if (p.failed())
                return refuse(p.error());
            // Counts the five detail fields; relation is not among them because it always has a
            // value. Name and phone alone give 2, which is refused; only 0 and 5 pass.
            const int filled = int(!r.name.isEmpty()) + int(!r.phone.isEmpty()) + int(r.birthday.has_value())
                + int(!r.education.isEmpty()) + int(!r.occupation.isEmpty());
            if (filled != 0 && filled != 5)
                return refuse(which + QStringLiteral("信息填写不完整"));
            const int edu = r.education.toInt();
            const int occ = r.occupation.toInt();
            // Text that isn't a number turns into 0, which the education range of 1 to 10
            // excludes. Occupation allows 0, so its length is checked as well, which refuses forms
            // such as "07".
            if (filled == 5 && (edu < 1 || edu > 10 || r.occupation.size() != 1 || occ < 0 || occ > 8))
                return refuse(which + QStringLiteral("文化程度或职业不正确"));
            r.empty = filled == 0;
            // Relation is the key under which relatives are saved, so two entries sharing one
            // would overwrite each other.
            for (const Relative& other : relatives)
                if (other.relation == r.relation)
                    return refuse(QStringLiteral("家属信息格式不正确"));
            relatives.append(r);
        }
    }

    // The refusals from here on return before commit(), so a user is not committed without the
    // relatives sent along.
    Transaction tx;
    qint64 userId = 0;
    if (adding) {
        Sql q("INSERT INTO test_user (name, sex, birthday, phone, id_card, hospital_id, region, region_name, "
              "address, create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind({name, *sex, *birthday, phone, idCard, hospitalId, region, names.join(QLatin1Char(',')), address,
                nowMs()});
        if (!q.exec())
            return refuse(QStringLiteral("添加失败"), kServerError);
        userId = q.lastInsertId();
        // Built from the new id, hence the separate UPDATE after the INSERT. The date is followed
        // by the last six digits of the id, padded with zeros: id 42 gives 000042 and id 1234567
        // gives 234567.
        const QString serial = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral("%1").arg(userId % 1000000, 6, 10, QLatin1Char('0'));
        Sql("UPDATE test_user SET serial_number = ? WHERE id = ?").bind({serial, userId}).exec();
    } else {
        userId = *id;
        // create_time and serial_number are left out, so an edit keeps the values given when the
        // user was added.
        Sql q("UPDATE test_user SET name = ?, sex = ?, birthday = ?, phone = ?, id_card = ?, hospital_id = ?, "
              "region = ?, region_name = ?, address = ? WHERE id = ?");
        q.bind({name, *sex, *birthday, phone, idCard, hospitalId, region, names.join(QLatin1Char(',')), address,
                userId});
        if (!q.exec())
            return refuse(QStringLiteral("修改失败"), kServerError);
        // SQLite counts a matched row even if its values stay the same, so anything but 1 means
        // that the id doesn't exist, not that nothing was changed.
        if (q.rowsAffected() != 1)
            return refuse(QStringLiteral("用户不存在"), kRefused);
    }
    for (const Relative& r : relatives) {
        if (r.empty) {
            // An entry with no details clears the stored relative of that relation. For a newly
            // added user there is nothing to delete and this has no effect.
            Sql("DELETE FROM relative WHERE test_user_id = ? AND relation = ?").bind({userId, r.relation}).exec();
            continue;
        }
        // Inserts or replaces in one statement, which needs a unique constraint on test_user_id
        // and relation. The birthday can be dereferenced because a non-empty entry has all five
        // fields.
        Sql q("INSERT INTO relative (test_user_id, relation, name, phone, birthday, education, occupation) "
              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (test_user_id, relation) DO UPDATE SET "
              "name = excluded.name, phone = excluded.phone, birthday = excluded.birthday, "
              "education = excluded.education, occupation = excluded.occupation");
        q.bind({userId, r.relation, r.name, r.phone, *r.birthday, r.education, r.occupation});
        if (!q.exec())
            return refuse(QStringLiteral("保存家属信息失败"), kServerError);
    }
    if (!tx.commit())
        return refuse(QStringLiteral("保存失败"), kServerError);
    *out = Envelope::ok(adding ? QStringLiteral("添加成功") : QStringLiteral("修改成功"),
                        QJsonObject{{QStringLiteral("id"), userId}});
    return {};
}

Envelope Api::testUserDelete(Call& call)
{
    if (!call.document.isArray())
        return Envelope::fail(QStringLiteral("请求体应为用户ID数组"), kBadRequest);
    const QJsonArray list = call.document.array();
    if (list.isEmpty())
        return Envelope::fail(QStringLiteral("请至少选择一条数据"), kBadRequest);
    if (list.size() > 1000)
        return Envelope::fail(QStringLiteral("一次最多删除1000条数据"), kBadRequest);
    QList<qint64> ids;
    for (const QJsonValue& v : list) {
        // Wrapping the bare value in an object lets the usual integer check run on it. Strings are
        // refused separately, so the array must hold JSON numbers. One bad element refuses the
        // request before anything is deleted.
        Args one(QJsonObject{{QStringLiteral("id"), v}});
        const auto id = one.integer("id", QStringLiteral("用户ID"), true, 1);
        if (one.failed() || v.isString())
            return Envelope::fail(QStringLiteral("用户ID格式不正确"), kBadRequest);
        ids.append(*id);
    }

    QStringList files;
    int deleted = 0;
    {
        // The inner block ends the transaction before files are touched. Files can't be rolled
        // back, so they are removed only once the commit has succeeded.
        Transaction tx;
        for (qint64 id : ids) {
            {
                // The paths must be read before the user is deleted, while the records can still
                // be found by user id.
                Sql q("SELECT report_path, brain_file_path FROM assess_record WHERE test_user_id = ?");
                q.bind(id);
                if (q.exec())
                    while (q.next())
                        files << q.value(0).toString() << q.value(1).toString();
            }
            Sql del("DELETE FROM test_user WHERE id = ?");
            del.bind(id);
            if (!del.exec())
                return Envelope::fail(QStringLiteral("删除失败"), kServerError);
            // Adds up rows really deleted, so an id sent twice counts once and an unknown id
            // counts nothing. The request fails as "not found" only if none of the ids matched.
            deleted += del.rowsAffected();
        }
        if (deleted == 0)
            return Envelope::fail(QStringLiteral("用户不存在"));
        if (!tx.commit())
            return Envelope::fail(QStringLiteral("删除失败"), kServerError);
    }
    // The reports and EEG files of the deleted records go with them.
    for (const QString& path : files) {
        // Stored paths may start with a slash. "/files/a/b.pdf" becomes "files/a/b.pdf", and
        // dropping the six characters of "files/" leaves "a/b.pdf" below m_filesRoot. Cleaning
        // comes first so that "files/../x" turns into "x" and fails the prefix test.
        const QString rel = QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
        if (rel.startsWith(QLatin1String("files/")) && !rel.contains(QLatin1String("..")))
            QFile::remove(QDir(m_filesRoot).filePath(rel.mid(6)));
    }
    return Envelope::ok(QStringLiteral("删除成功"), QJsonObject{{QStringLiteral("deleted"), deleted}});
}

Envelope Api::regionChildren(Call& call)
{
    const QString parent = call.query.text("parentCode", QStringLiteral("上级区域编码"), false, 12);
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);
    // isDigit() also accepts digits of other scripts, so the second test limits the code to 0 to
    // 9. An empty code skips the loop and is passed on as it is.
    for (const QChar c : parent)
        if (!c.isDigit() || c.unicode() > '9')
            return Envelope::fail(QStringLiteral("上级区域编码格式不正确"), kBadRequest);
    // The namespace is spelled out because the plain name would find this method itself instead of
    // the free function.
    return Envelope::ok(QStringLiteral("查询成功"), corvani::dev::regionChildren(Database::connection(), parent));
}

}  // namespace corvani::dev
