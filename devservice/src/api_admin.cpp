// Sign-in, password change, administrator accounts and the dashboard's statistics.
#include <QDate>
#include <QDateTime>
#include <QThreadPool>
#include <functional>
#include <future>

#include "api.h"
#include "database.h"
#include "passwords.h"
#include "sign_in_throttle.h"

namespace corvani::dev {

namespace {

const QString kWeakPassword = QStringLiteral(
    "密码长度不得少于8位，且必须由大写字母、小写字母、数字、特殊符号中的至少两种组合而成");

// At least 8 characters drawn from at least two of: capitals, small letters, digits, others.
bool strongEnough(const QString& password)
{
    // size() counts UTF-16 units. "abcdefgh" is long enough but has one kind only and is refused;
    // "abcdefg1" has two and passes.
    if (password.size() < 8)
        return false;
    bool upper = false, lower = false, digit = false, other = false;
    for (const QChar c : password) {
        // Only ASCII letters and digits have kinds of their own; a space, an accented letter or a
        // Chinese character counts as "other".
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z') upper = true;
        else if (u >= 'a' && u <= 'z') lower = true;
        else if (u >= '0' && u <= '9') digit = true;
        else other = true;
    }
    return int(upper) + int(lower) + int(digit) + int(other) >= 2;
}

// Passwords are taken exactly as typed (no trimming); a non-text value counts as a format error.
QString passwordField(Args& args, const char* key, const QString& label, bool required)
{
    // Missing and null both read as an empty text, which is an error only for a required field.
    // Errors are recorded in args, so the caller must look at failed() before it uses the result.
    const QJsonValue v = args.value(key);
    if (!v.isUndefined() && !v.isNull() && !v.isString()) {
        args.fail(QStringLiteral("%1格式不正确").arg(label));
        return {};
    }
    const QString s = v.toString();
    if (s.isEmpty() && required)
        args.fail(QStringLiteral("%1不能为空").arg(label));
    if (s.size() > 128)
        args.fail(QStringLiteral("%1过长（最多128个字符）").arg(label));
    return s;
}

// Accepts 1 to 32 ASCII letters, digits and the signs _ . @ -. The test below 128 is needed
// because isLetterOrNumber also accepts letters and digits of other scripts.
bool isLoginName(const QString& s)
{
    if (s.isEmpty() || s.size() > 32)
        return false;
    for (const QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('.')
            && c != QLatin1Char('@') && c != QLatin1Char('-'))
            return false;
    return true;
}

// Reads columns by position, so the SELECTs in login and adminList must begin with these nine in
// this order. login adds password_hash as column 9, which stays out of the row and so out of the
// answer.
QJsonObject adminRow(Sql& q)
{
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("userName"), q.value(1).toString()},
        {QStringLiteral("deptName"), q.value(2).toString()},
        {QStringLiteral("loginName"), q.value(3).toString()},
        {QStringLiteral("status"), q.value(4).toInt()},
        {QStringLiteral("source"), q.value(5).toInt()},
        {QStringLiteral("logo"), q.value(6).toString()},
        {QStringLiteral("roleName"), q.value(7).toString()},
        {QStringLiteral("createTime"), q.value(8).toLongLong()},
    };
}

// Figures counted together, kept under `key|i` until the next write; `count` fills all of them and
// answers false on an SQL error (nothing is kept then).
bool cachedFigures(const QString& key, qint64* figures, int n, const std::function<bool(qint64*)>& count)
{
    // One missing figure makes the whole set a miss. Figures that are shown together are then
    // counted together instead of mixing kept and new ones.
    bool cached = true;
    for (int i = 0; i < n && cached; ++i)
        cached = CountCache::lookup(key + QLatin1Char('|') + QString::number(i), &figures[i]);
    if (cached)
        return true;
    // Taken before counting: if a write lands during the count, the figures are stored under the
    // version from before it, not passed off as belonging to the newer data.
    const quint64 version = dataVersion();
    // A partial hit may already have filled the first figures, so `count` is given a cleared
    // array.
    for (int i = 0; i < n; ++i)
        figures[i] = 0;
    if (!count(figures))
        return false;
    for (int i = 0; i < n; ++i)
        CountCache::store(key + QLatin1Char('|') + QString::number(i), version, figures[i]);
    return true;
}

// Called within the caller's transaction, so the sessions disappear together with the account
// change that makes them invalid.
void dropSessions(qint64 adminId)
{
    Sql("DELETE FROM session WHERE admin_id = ?").bind(adminId).exec();
}

// Runs a write on the writing thread and waits for it. The waiting thread never runs the task
// itself, so every write stays on the one thread that writes.
bool onWriter(QThreadPool& writer, const std::function<bool()>& write)
{
    // The task refers to `done` and `write` on this stack frame; that works because get() does not
    // return before the task has set its value. It must not be called from the writing thread
    // itself: with its one thread blocked here, the queued task could never start.
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    writer.start([&] { done.set_value(write()); });
    return result.get();
}

}  // namespace

// Both pointers are borrowed and may be null. Without a writer login stores the session on its own
// thread, and without a throttle it reports no success.
void Api::setSignIn(SignInThrottle* throttle, QThreadPool* writer)
{
    m_throttle = throttle;
    m_writer = writer;
}

// Repeats the conditions under which login gets as far as verifyPassword: both fields are text,
// the trimmed name has 1 to 64 characters and the password 1 to 128. A limit changed in one place
// must be changed in the other, or attempts are counted that cost nothing, or the reverse. Text
// that is not JSON, or not an object, gives an empty object here and so nothing.
std::optional<QString> Api::signInName(const QByteArray& body)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonValue name = o.value(QLatin1String("loginName"));
    const QJsonValue password = o.value(QLatin1String("password"));
    if (!name.isString() || !password.isString())
        return std::nullopt;
    const QString trimmed = name.toString().trimmed();
    const QString secret = password.toString();
    if (trimmed.isEmpty() || trimmed.size() > 64 || secret.isEmpty() || secret.size() > 128)
        return std::nullopt;
    return trimmed;
}

// Checks the fields, then the password, then the account's status, and only then creates a
// session. Everything before the session only reads, so it can run away from the writing thread.
Envelope Api::login(Call& call)
{
    const QString loginName = call.body.text("loginName", QStringLiteral("手机号"), true, 64);
    const QString password = passwordField(call.body, "password", QStringLiteral("密码"), true);
    if (call.body.failed())
        return Envelope::fail(call.body.error(), kBadRequest);

    // 0 means that no account was found; it is tested again after the password check.
    qint64 id = 0;
    QString hash;
    int status = 0;
    QJsonObject account;
    {
        // The query lives in its own block, so it is finished before the password check and the
        // session's write begin.
        Sql q("SELECT id, user_name, dept_name, login_name, status, source, logo, role_name, create_time, "
              "password_hash FROM admin_user WHERE login_name = ?");
        q.bind(loginName);
        if (q.exec() && q.next()) {
            account = adminRow(q);
            id = q.value(0).toLongLong();
            status = q.value(4).toInt();
            hash = q.value(9).toString();
        }
    }
    // An unknown name costs the same time as a wrong password.
    static const QString dummy = hashPassword(QStringLiteral("not a password"));
    // The check runs for unknown names as well, against the dummy's hash. `id != 0` is still
    // needed: the dummy's own text typed as the password of an unknown name would pass
    // verifyPassword.
    const bool good = verifyPassword(password, hash.isEmpty() ? dummy : hash) && id != 0;
    if (!good)
        return Envelope::fail(QStringLiteral("手机号或密码错误"));
    // Asked after the password, so only someone who knows the password learns that the account is
    // disabled.
    if (status != 1)
        return Envelope::fail(QStringLiteral("账号已被禁用，请联系管理员"));

    // The plain token exists only here and in the answer; the session table gets its digest, which
    // authenticate computes again for each request.
    const QString token = newSessionToken();
    // The setting is in seconds and the column in milliseconds: 3600 becomes 3600000.
    const qint64 expires = nowMs() + m_settings.tokenTtlSeconds * 1000;
    // Every sign-in also clears out the expired sessions of all accounts. Other live sessions of
    // this account are left, so one account can be signed in at several places.
    const auto openSession = [&] {
        Transaction tx;
        Sql("DELETE FROM session WHERE expires <= ?").bind(nowMs()).exec();
        return Sql("INSERT INTO session (token_hash, admin_id, expires) VALUES (?, ?, ?)")
                   .bind({tokenDigest(token), id, expires})
                   .exec()
            && tx.commit();
    };
    if (!(m_writer ? onWriter(*m_writer, openSession) : openSession()))
        return Envelope::fail(QStringLiteral("登录失败，请稍后重试"), kServerError);
    // Reported only once the session is committed; a right password whose session could not be
    // stored is no success for the throttle.
    if (m_throttle)
        m_throttle->succeeded(loginName, call.request->peer.toString(), nowMs());

    account.insert(QStringLiteral("userId"), id);
    account.insert(QStringLiteral("jwtToken"), token);
    account.insert(QStringLiteral("expireTime"), expires);
    return Envelope::ok(QStringLiteral("登录成功"), account);
}

// Changes the caller's own password. The cheap checks (fields, owner, strength) come before the
// two password computations, and the new password is not stored unless the old one verifies.
Envelope Api::modifyPassword(Call& call)
{
    const auto id = call.body.integer("id", QStringLiteral("账号ID"), true);
    const QString oldPwd = passwordField(call.body, "oldPwd", QStringLiteral("原密码"), true);
    const QString newPwd = passwordField(call.body, "newPwd", QStringLiteral("新密码"), true);
    if (call.body.failed())
        return Envelope::fail(call.body.error(), kBadRequest);
    // `id` is a required field, so after the failed() check it holds a value and can be
    // dereferenced. The account named in the body must be the one behind the session.
    if (*id != call.caller.adminId)
        return Envelope::fail(QStringLiteral("只能修改本人的密码"), kForbidden);
    if (!strongEnough(newPwd))
        return Envelope::fail(kWeakPassword);

    QString hash;
    {
        Sql q("SELECT password_hash FROM admin_user WHERE id = ?");
        hash = q.bind(*id).scalar().toString();
    }
    if (!verifyPassword(oldPwd, hash))
        return Envelope::fail(QStringLiteral("原密码错误"));
    // Hashed before the transaction opens, so the transaction lasts only for the two statements.
    // An empty hash means failure and must not reach the table.
    const QString newHash = hashPassword(newPwd);
    if (newHash.isEmpty())
        return Envelope::fail(QStringLiteral("服务器内部错误"), kServerError);
    Transaction tx;
    Sql("UPDATE admin_user SET password_hash = ? WHERE id = ?").bind({newHash, *id}).exec();
    dropSessions(*id);  // every sign-in of this account must be made again with the new password
    if (!tx.commit())
        return Envelope::fail(QStringLiteral("服务器内部错误"), kServerError);
    return Envelope::ok(QStringLiteral("密码修改成功"));
}

Envelope Api::adminList(Call& call)
{
    const qint64 page = call.query.page();
    const qint64 pageSize = call.query.pageSize();
    const auto status = call.query.integer("status", QStringLiteral("状态"), false, 1, 2);
    const QString name = call.query.text("userName", QStringLiteral("姓名"), false, 50);
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);

    // A typed null is bound as SQL NULL, which makes `? IS NULL` true and turns the filter off.
    // The value is bound twice because each `?` is a placeholder of its own.
    const QVariant statusValue = status ? QVariant(*status) : QVariant(QMetaType(QMetaType::LongLong));
    qint64 total = 0;
    {
        // instr finds the name as a plain substring, so % and _ have no special meaning. For an
        // empty name it gives 1, which lets every row through.
        Sql q("SELECT count(*) FROM admin_user WHERE (? IS NULL OR status = ?) AND (instr(user_name, ?) > 0 "
              "OR instr(login_name, ?) > 0 OR instr(dept_name, ?) > 0)");
        total = q.bind({statusValue, statusValue, name, name, name}).scalar().toLongLong();
    }
    QJsonArray rows;
    // The condition must stay the same as in the count above, or `total` no longer fits the pages.
    // Page 3 with 20 rows a page skips 40 rows.
    Sql q("SELECT id, user_name, dept_name, login_name, status, source, logo, role_name, create_time "
          "FROM admin_user WHERE (? IS NULL OR status = ?) AND (instr(user_name, ?) > 0 OR instr(login_name, ?) > 0 "
          "OR instr(dept_name, ?) > 0) ORDER BY id DESC LIMIT ? OFFSET ?");
    q.bind({statusValue, statusValue, name, name, name, pageSize, (page - 1) * pageSize});
    if (!q.exec())
        return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    while (q.next())
        rows.append(adminRow(q));
    return Envelope::ok(QStringLiteral("查询成功"), pagedResult(rows, total));
}

// Creates an ordinary administrator. Role and source are fixed here and not taken from the body:
// source 2 is what adminEdit and adminDelete require, and the role given is not the one that
// account management asks for.
Envelope Api::adminAdd(Call& call)
{
    Args& b = call.body;
    const QString userName = b.text("userName", QStringLiteral("姓名"), true, 50);
    const QString loginName = b.text("loginName", QStringLiteral("手机号"), true, 32);
    const QString password = passwordField(b, "password", QStringLiteral("密码"), true);
    const auto status = b.integer("status", QStringLiteral("状态"), true, 1, 2);
    const QString logo = b.text("logo", QStringLiteral("头像"), false, 500);
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);
    // Stricter than the text check above, which limits only length and presence.
    if (!isLoginName(loginName))
        return Envelope::fail(QStringLiteral("手机号格式不正确"), kBadRequest);
    if (!strongEnough(password))
        return Envelope::fail(kWeakPassword);
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return Envelope::fail(QStringLiteral("服务器内部错误"), kServerError);

    Transaction tx;
    // Looked up in the same transaction as the insert, so the answer for a taken name is a clear
    // message and not a failed insert.
    if (Sql("SELECT 1 FROM admin_user WHERE login_name = ?").bind(loginName).scalar().isValid())
        return Envelope::fail(QStringLiteral("该手机号已存在"));
    Sql insert("INSERT INTO admin_user (login_name, user_name, dept_name, role_name, status, source, logo, "
               "password_hash, create_time) VALUES (?, ?, '', ?, ?, 2, ?, ?, ?)");
    insert.bind({loginName, userName, QStringLiteral("普通管理员"), *status, logo, hash, nowMs()});
    if (!insert.exec() || !tx.commit())
        return Envelope::fail(QStringLiteral("添加失败"), kServerError);
    return Envelope::ok(QStringLiteral("添加成功"));
}

// Replaces name, status and logo as a whole: a logo left out of the body is stored as whatever
// text() gives for a missing field, not kept. The login name cannot be changed here. An absent or
// empty password means that the present one stays.
Envelope Api::adminEdit(Call& call)
{
    Args& b = call.body;
    const auto id = b.integer("id", QStringLiteral("账号ID"), true, 1);
    const QString userName = b.text("userName", QStringLiteral("姓名"), true, 50);
    const QString password = passwordField(b, "password", QStringLiteral("密码"), false);
    const auto status = b.integer("status", QStringLiteral("状态"), true, 1, 2);
    const QString logo = b.text("logo", QStringLiteral("头像"), false, 500);
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);
    if (!password.isEmpty() && !strongEnough(password))
        return Envelope::fail(kWeakPassword);
    const QString hash = password.isEmpty() ? QString() : hashPassword(password);

    Transaction tx;
    const QVariant source = Sql("SELECT source FROM admin_user WHERE id = ?").bind(*id).scalar();
    if (!source.isValid())
        return Envelope::fail(QStringLiteral("管理员不存在"));
    // Accounts of any other source are read-only here, even for an institution administrator.
    if (source.toInt() != 2)
        return Envelope::fail(QStringLiteral("该账号不可编辑"), kForbidden);
    Sql("UPDATE admin_user SET user_name = ?, status = ?, logo = ? WHERE id = ?")
        .bind({userName, *status, logo, *id})
        .exec();
    if (!hash.isEmpty())
        Sql("UPDATE admin_user SET password_hash = ? WHERE id = ?").bind({hash, *id}).exec();
    // A new password or a status other than 1 ends the account's sessions; a change of name or
    // logo alone leaves them signed in.
    if (!hash.isEmpty() || *status != 1)
        dropSessions(*id);
    if (!tx.commit())
        return Envelope::fail(QStringLiteral("修改失败"), kServerError);
    return Envelope::ok(QStringLiteral("修改成功"));
}

Envelope Api::adminDelete(Call& call)
{
    const auto id = call.query.integer("id", QStringLiteral("账号ID"), true, 1);
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);
    // Since callers cannot remove themselves, the account that carries out the deletion still
    // exists afterwards.
    if (*id == call.caller.adminId)
        return Envelope::fail(QStringLiteral("不能删除当前登录的账号"));
    Transaction tx;
    const QVariant source = Sql("SELECT source FROM admin_user WHERE id = ?").bind(*id).scalar();
    if (!source.isValid())
        return Envelope::fail(QStringLiteral("管理员不存在"));
    if (source.toInt() != 2)
        return Envelope::fail(QStringLiteral("该账号不可删除"), kForbidden);
    // Sessions go before the account they refer to, so at no point does a session row name an
    // account that is gone.
    dropSessions(*id);
    Sql("DELETE FROM admin_user WHERE id = ?").bind(*id).exec();
    if (!tx.commit())
        return Envelope::fail(QStringLiteral("删除失败"), kServerError);
    return Envelope::ok(QStringLiteral("删除成功"));
}

Envelope Api::statisticsOverview(Call&)
{
    // The totals are kept by the database's triggers (kept_count) and today's figures are ranges of
    // the creation and test-time indexes, so nothing passes over every record; the answer is still
    // kept until the next write (and, through the key, until midnight).
    const qint64 today = todayStartMs();
    // The names stand in the order of the SELECT's columns below; the two lists are joined by
    // position only. A new figure needs an entry in both, while kCount follows by itself.
    static const char* const kFields[] = {"totalUserCount", "todayUserCount", "totalAssessCount", "todayAssessCount",
                                          "totalManCount", "totalWomanCount", "totalExerciseCount"};
    constexpr int kCount = int(sizeof(kFields) / sizeof(kFields[0]));
    qint64 figures[kCount] = {};
    if (!cachedFigures(QStringLiteral("overview|%1").arg(today), figures, kCount, [&](qint64* out) {
            Sql q("SELECT (SELECT value FROM kept_count WHERE name = 'test_user'), "
                  "(SELECT count(*) FROM test_user WHERE create_time >= ?), "
                  "(SELECT value FROM kept_count WHERE name = 'assess_record'), "
                  "(SELECT count(*) FROM assess_record WHERE test_time >= ?), "
                  "(SELECT value FROM kept_count WHERE name = 'test_user.sex=1'), "
                  "(SELECT value FROM kept_count WHERE name = 'test_user.sex=2'), "
                  "(SELECT value FROM kept_count WHERE name = 'training_record')");
            // Both placeholders, users created and assessments made, take the same local midnight.
            q.bind({today, today});
            if (!q.exec() || !q.next())
                return false;
            for (int i = 0; i < kCount; ++i)
                out[i] = q.value(i).toLongLong();
            return true;
        }))
        return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    QJsonObject overview;
    for (int i = 0; i < kCount; ++i)
        overview.insert(QString::fromLatin1(kFields[i]), figures[i]);
    return Envelope::ok(QStringLiteral("查询成功"), overview);
}

Envelope Api::statisticsAge(Call&)
{
    // Bands of whole years of age; a birthday after the limit of the next band is younger than it.
    // Each band is one range of the birthday index.
    struct Band { int below; const char* label; };
    // `below` is the first age that no longer belongs to the band. The last band has no upper age,
    // and its 0 is never turned into a limit.
    static const Band bands[] = {{4, "0-3岁"}, {7, "4-6岁"}, {13, "7-12岁"}, {18, "13-17岁"},
                                 {40, "18-39岁"}, {60, "40-59岁"}, {0, "60岁及以上"}};
    const QDate today = QDate::currentDate();
    // limit(4) is midnight on today's date four years ago. A birthday stamped exactly then means
    // turning 4 today and falls into 4-6; one stamped a day later is still 3 and falls into 0-3.
    auto limit = [&](int years) { return today.addYears(-years).startOfDay().toMSecsSinceEpoch(); };
    qint64 counts[7] = {};
    // The day is part of the key because the limits move at midnight even when no record changes.
    const bool counted = cachedFigures(QStringLiteral("age|%1").arg(today.toJulianDay()), counts, 7, [&](qint64* out) {
        Sql q("SELECT (SELECT count(*) FROM test_user WHERE birthday > ?), "
              "(SELECT count(*) FROM test_user WHERE birthday > ? AND birthday <= ?), "
              "(SELECT count(*) FROM test_user WHERE birthday > ? AND birthday <= ?), "
              "(SELECT count(*) FROM test_user WHERE birthday > ? AND birthday <= ?), "
              "(SELECT count(*) FROM test_user WHERE birthday > ? AND birthday <= ?), "
              "(SELECT count(*) FROM test_user WHERE birthday > ? AND birthday <= ?), "
              "(SELECT count(*) FROM test_user WHERE birthday <= ?)");
        q.bind(limit(bands[0].below));
        // Each call goes on with the next placeholders, so the order here must follow the SQL. For
        // i = 1 the range is after limit(7) and up to limit(4), that is ages 4 to 6. In all 1 + 5
        // × 2 + 1 = 12 values are bound.
        for (int i = 1; i < 6; ++i)
            q.bind({limit(bands[i].below), limit(bands[i - 1].below)});
        q.bind(limit(bands[5].below));
        if (!q.exec() || !q.next())
            return false;
        for (int i = 0; i < 7; ++i)
            out[i] = q.value(i).toLongLong();
        return true;
    });
    if (!counted)
        return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    // Two parallel arrays: the count at an index belongs to the label at the same index. Bands
    // without anyone stay in with 0.
    QJsonArray names, values;
    for (int i = 0; i < 7; ++i) {
        names.append(QString::fromUtf8(bands[i].label));
        values.append(counts[i]);
    }
    return Envelope::ok(QStringLiteral("查询成功"),
                        QJsonObject{{QStringLiteral("name"), names}, {QStringLiteral("value"), values}});
}

Envelope Api::statisticsAssess(Call&)
{
    // Assessments and trainings of each of the last seven days, today last.
    QJsonArray assess, exercise;
    const QDate today = QDate::currentDate();
    for (int back = 6; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        const qint64 from = day.startOfDay().toMSecsSinceEpoch();
        // The start of the next date, not `from` plus 24 hours: a day on which the clocks change
        // has 23 or 25 hours.
        const qint64 to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        const QString label = day.toString(QStringLiteral("MM-dd"));
        // The range includes `from` and excludes `to`, so a record at exactly midnight counts for
        // one day only. A day without records still gives an entry with 0, which keeps both arrays
        // at seven.
        const qint64 a = Sql("SELECT count(*) FROM assess_record WHERE test_time >= ? AND test_time < ?")
                             .bind({from, to}).scalar().toLongLong();
        const qint64 e = Sql("SELECT count(*) FROM training_record WHERE begin_time >= ? AND begin_time < ?")
                             .bind({from, to}).scalar().toLongLong();
        assess.append(QJsonObject{{QStringLiteral("dateTime"), label}, {QStringLiteral("value"), a}});
        exercise.append(QJsonObject{{QStringLiteral("dateTime"), label}, {QStringLiteral("value"), e}});
    }
    return Envelope::ok(QStringLiteral("查询成功"),
                        QJsonObject{{QStringLiteral("assess"), assess}, {QStringLiteral("exercise"), exercise}});
}

}  // namespace corvani::dev
