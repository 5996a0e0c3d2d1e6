// Tasks, terminals, assessment and training records, the report list and scale results.
#include <QJsonDocument>
#include <QSet>
#include <cstdio>

#include "api.h"
#include "content/scale_results.h"
#include "database.h"
#include "push_hub.h"
#include "simulator.h"
#include "test_faults.h"

namespace corvani::dev {

namespace {

// Reads columns by position; the SELECTs in taskAdd and taskList must name these ten in this
// order. The configuration is stored as JSON text and goes out as an object, an empty one when the
// text cannot be parsed.
QJsonObject taskRow(Sql& q)
{
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("taskName"), q.value(1).toString()},
        {QStringLiteral("scale"), q.value(2).toInt()},
        {QStringLiteral("beginTime"), q.value(3).toLongLong()},
        {QStringLiteral("endTime"), q.value(4).toLongLong()},
        {QStringLiteral("testUserIds"), q.value(5).toString()},
        {QStringLiteral("assessConfig"), QJsonDocument::fromJson(q.value(6).toByteArray()).object()},
        {QStringLiteral("testCount"), q.value(7).toInt()},
        {QStringLiteral("progress"), q.value(8).toInt()},
        {QStringLiteral("createTime"), q.value(9).toLongLong()},
    };
}

// Invalid JSON and JSON that is not an object both give an empty object, so callers test isEmpty()
// and need no separate error path.
QJsonObject parseObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Ids of a task's test users ("3,17").
QList<qint64> parseIds(const QString& text, bool* ok)
{
    QList<qint64> ids;
    *ok = true;
    // Empty parts are skipped and spaces trimmed: "3, 17,,3" gives 3 and 17.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool good = false;
        const qint64 id = part.trimmed().toLongLong(&good);
        // One part that is not a whole number of at least 1 rejects the whole list; nothing is
        // taken from the parts before it.
        if (!good || id < 1) {
            *ok = false;
            return {};
        }
        // A repeated id is dropped and the first position kept, so the size of the list is the
        // number of different users.
        if (!ids.contains(id))
            ids.append(id);
    }
    *ok = !ids.isEmpty();
    return ids;
}

}  // namespace

// Checks every field and user before the transaction opens, stores the task in a cleaned form and
// answers with the stored row. What it guarantees, and taskEnable builds on, is that test_user_ids
// is a list parseIds can read.
Envelope Api::taskAdd(Call& call)
{
    Args& b = call.body;
    const auto scale = b.integer("scale", QStringLiteral("量表"), true, 1, 99);
    const QString taskName = b.text("taskName", QStringLiteral("任务名称"), true, 200);
    const auto begin = b.integer("beginTime", QStringLiteral("开始时间"), true, 0);
    const auto end = b.integer("endTime", QStringLiteral("结束时间"), true, 0);
    QString userIds;
    const QJsonValue idsValue = b.value("testUserIds");
    // A single user may come as a JSON number. It is made into text so that both forms pass
    // through parseIds; a fraction such as 3.5 becomes "0" there and is refused.
    if (idsValue.isDouble())
        userIds = QString::number(idsValue.toInteger());
    else
        userIds = b.text("testUserIds", QStringLiteral("被试"), true, 8000);
    const QJsonValue config = b.value("assessConfig");
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);
    // 1 to 99 is only the range of the field; the scale exists if it has a display name.
    if (scaleDisplayName(int(*scale)).isEmpty())
        return Envelope::fail(QStringLiteral("量表不存在"), kBadRequest);
    // Equal times are allowed; only an end before the beginning is refused.
    if (*end < *begin)
        return Envelope::fail(QStringLiteral("结束时间不能早于开始时间"), kBadRequest);
    if (!config.isUndefined() && !config.isNull() && !config.isObject())
        return Envelope::fail(QStringLiteral("测评配置格式不正确"), kBadRequest);
    bool idsOk = false;
    const QList<qint64> ids = parseIds(userIds, &idsOk);
    if (!idsOk)
        return Envelope::fail(QStringLiteral("被试格式不正确"), kBadRequest);
    // Counted after parseIds removed repetitions, so the limit applies to different users.
    if (ids.size() > 1000)
        return Envelope::fail(QStringLiteral("一个任务最多1000名被试"), kBadRequest);
    // The list is written anew from the parsed ids, not copied from the request: "3, 17,3" is
    // stored as "3,17" with a test_count of 2.
    QStringList idTexts;
    for (qint64 id : ids) {
        if (!Sql("SELECT 1 FROM test_user WHERE id = ?").bind(id).scalar().isValid())
            return Envelope::fail(QStringLiteral("用户不存在"));
        idTexts.append(QString::number(id));
    }

    Transaction tx;
    Sql insert("INSERT INTO task (task_name, scale, begin_time, end_time, test_user_ids, assess_config, test_count, "
               "progress, create_time, admin_id) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
    // toObject() turns a missing or null configuration into an empty object, so the column holds
    // "{}" and taskRow can always read an object back.
    insert.bind({taskName, *scale, *begin, *end, idTexts.join(QLatin1Char(',')),
                 QString::fromUtf8(QJsonDocument(config.toObject()).toJson(QJsonDocument::Compact)),
                 qint64(ids.size()), nowMs(), call.caller.adminId});
    if (!insert.exec())
        return Envelope::fail(QStringLiteral("创建任务失败"), kServerError);
    // Read straight after the insert, before another statement on this connection could insert a
    // row of its own.
    const qint64 id = insert.lastInsertId();
    if (!tx.commit())
        return Envelope::fail(QStringLiteral("创建任务失败"), kServerError);
    // Read back from the table, so the answer has the same form and values as the same task in
    // taskList.
    Sql q("SELECT id, task_name, scale, begin_time, end_time, test_user_ids, assess_config, test_count, progress, "
          "create_time FROM task WHERE id = ?");
    q.bind(id);
    if (!q.exec() || !q.next())
        return Envelope::fail(QStringLiteral("创建任务失败"), kServerError);
    return Envelope::ok(QStringLiteral("任务创建成功"), taskRow(q));
}

Envelope Api::taskList(Call& call)
{
    const qint64 page = call.query.page();
    const qint64 pageSize = call.query.pageSize();
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);
    const qint64 total = Sql("SELECT count(*) FROM task").scalar().toLongLong();
    QJsonArray rows;
    // The id settles the order of tasks created in the same millisecond; without it such rows
    // could change places between two pages and show up twice or not at all.
    Sql q("SELECT id, task_name, scale, begin_time, end_time, test_user_ids, assess_config, test_count, progress, "
          "create_time FROM task ORDER BY create_time DESC, id DESC LIMIT ? OFFSET ?");
    q.bind({pageSize, (page - 1) * pageSize});
    if (!q.exec())
        return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    while (q.next())
        rows.append(taskRow(q));
    return Envelope::ok(QStringLiteral("查询成功"), pagedResult(rows, total));
}

// The id is checked first because asking for the terminals of a console seen for the first time
// creates them.
Envelope Api::deviceList(Call& call)
{
    if (!isValidConsoleId(call.suffix))
        return Envelope::fail(QStringLiteral("设备标识无效"), kBadRequest);
    return Envelope::ok(QStringLiteral("查询成功"), m_simulator->terminalsFor(call.suffix));
}

// Both are borrowed. While m_faults is null, handle answers the faults' route with 404, which is
// why simulatorFaults uses the pointers without testing them.
void Api::setTestFaults(TestFaults* faults, PushHub* hub)
{
    m_faults = faults;
    m_hub = hub;
}

// Body: {`clear`: forget the faults armed so far, `drop`: [{`method`, `path` (below the API base),
// `stage`: "request" (dropped before it is handled) or "answer" (handled, then dropped)}],
// `closePush`: a console whose push connections are closed now}. Answers {`closed`: how many}.
Envelope Api::simulatorFaults(Call& call)
{
    const QJsonObject body = call.document.object();
    // Cleared before arming, so one request can replace the armed faults by a new set.
    if (body.value(QStringLiteral("clear")).toBool())
        m_faults->clear();
    const QJsonValue drops = body.value(QStringLiteral("drop"));
    if (!drops.isUndefined() && !drops.isArray())
        return Envelope::fail(QStringLiteral("drop 应为数组"), kBadRequest);
    // An absent `drop` gives an empty array and no round. Faults are armed one by one: when an
    // entry is refused, those before it stay armed.
    for (const QJsonValue& d : drops.toArray()) {
        // An entry that is not an object becomes an empty one and is refused below for its empty
        // method.
        const QJsonObject o = d.toObject();
        const QString method = o.value(QStringLiteral("method")).toString();
        const QString path = o.value(QStringLiteral("path")).toString();
        const TestFaults::Drop stage = TestFaults::dropFromName(o.value(QStringLiteral("stage")).toString());
        if (method.isEmpty() || path.isEmpty() || stage == TestFaults::Drop::None)
            return Envelope::fail(QStringLiteral("drop 的 method、path、stage 不正确"), kBadRequest);
        m_faults->arm(method.toLatin1(), path, stage);
    }
    int closed = 0;
    // Comes last, so faults from the same request are already armed when the console's connections
    // close.
    const QString console = body.value(QStringLiteral("closePush")).toString();
    if (!console.isEmpty())
        closed = m_hub->closeAll(console);
    return Envelope::ok(QStringLiteral("操作成功"), QJsonObject{{QStringLiteral("closed"), closed}});
}

// The steps run in a fixed order: number online, then busy, then finish. One request can therefore
// bring a terminal online and occupy it. A refusal in a later step does not take back the earlier
// ones.
Envelope Api::simulatorTerminals(Call& call)
{
    Args& b = call.body;
    const QString consoleId = b.text("deviceId", QStringLiteral("设备标识"), true, 128);
    const auto count = b.integer("count", QStringLiteral("终端数量"), false, 0, 32);
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);
    if (!isValidConsoleId(consoleId))
        return Envelope::fail(QStringLiteral("设备标识无效"), kBadRequest);
    // Terminals named by their position (1 = the first).
    QList<int> busy, finish;
    // Both lists go through the same checks, each key paired with the list it fills. An absent or
    // null key leaves its list empty.
    for (const auto& [key, out] : {std::pair{"busy", &busy}, std::pair{"finish", &finish}}) {
        const QJsonValue value = b.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isArray() || value.toArray().size() > 32)
            return Envelope::fail(QStringLiteral("%1 应为终端序号的数组").arg(QLatin1String(key)), kBadRequest);
        // Anything that is not a whole number becomes -1, which no position has, and is answered
        // below as a terminal that does not exist.
        for (const QJsonValue& seq : value.toArray())
            out->append(seq.toInt(-1));
    }
    // An absent count leaves the number online unchanged, while 0 is a valid count of its own.
    if (count)
        m_simulator->setOnline(consoleId, int(*count));
    // Fetched after setOnline, so positions are looked up in the list as it stands after the new
    // count.
    QJsonArray list = m_simulator->terminalsFor(consoleId);
    // Turns a position into the terminal's database id, which is what the simulator's calls take;
    // 0 means that there is none.
    auto terminalAt = [&list](int seq) -> qint64 {
        for (const QJsonValue& t : std::as_const(list))
            if (t.toObject().value(QStringLiteral("seq")).toInt() == seq)
                return t.toObject().value(QStringLiteral("id")).toInteger();
        return 0;
    };
    for (int seq : std::as_const(busy)) {
        const qint64 id = terminalAt(seq);
        if (!id)
            return Envelope::fail(QStringLiteral("终端 %1 不存在").arg(seq), kBadRequest);
        m_simulator->hold(id);
    }
    for (int seq : std::as_const(finish)) {
        const qint64 id = terminalAt(seq);
        if (!id)
            return Envelope::fail(QStringLiteral("终端 %1 不存在").arg(seq), kBadRequest);
        if (!m_simulator->finishSoon(id))
            return Envelope::fail(QStringLiteral("终端 %1 没有进行中的测评").arg(seq));
    }
    // The list above was taken before the terminals were held, so it is fetched again for the
    // answer.
    if (!busy.isEmpty())
        list = m_simulator->terminalsFor(consoleId);
    return Envelope::ok(QStringLiteral("设置成功"), list);
}

// Collects all that a run needs and hands it to the simulator. The checks go from the task to its
// user to the terminal, each with its own message, and nothing is changed before start().
Envelope Api::taskEnable(Call& call)
{
    Args& b = call.body;
    const auto taskId = b.integer("taskId", QStringLiteral("任务"), true, 1);
    const auto terminalId = b.integer("deviceId", QStringLiteral("设备"), true, 1);
    const auto testUserId = b.integer("testUserId", QStringLiteral("用户"), true, 1);
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);

    // Filled piece by piece by the blocks below. Each block finishes its query before the next
    // step, so no read is left open when the run starts.
    RunRequest run;
    {
        Sql q("SELECT scale, task_name, test_user_ids FROM task WHERE id = ?");
        q.bind(*taskId);
        if (!q.exec() || !q.next())
            return Envelope::fail(QStringLiteral("任务不存在"));
        run.scale = q.value(0).toInt();
        run.taskName = q.value(1).toString();
        bool ok = false;
        // `ok` need not be looked at: an unreadable list comes back empty, contains no user and
        // leads to the same refusal.
        if (!parseIds(q.value(2).toString(), &ok).contains(*testUserId))
            return Envelope::fail(QStringLiteral("该用户不在此任务中"));
    }
    // The task keeps its users as text, so being in that list does not prove that the user's row
    // still exists.
    if (!Sql("SELECT 1 FROM test_user WHERE id = ?").bind(*testUserId).scalar().isValid())
        return Envelope::fail(QStringLiteral("用户不存在"));
    {
        Sql q("SELECT console_id, seq FROM terminal WHERE id = ?");
        q.bind(*terminalId);
        if (!q.exec() || !q.next())
            return Envelope::fail(QStringLiteral("设备不存在"));
        run.consoleId = q.value(0).toString();
        // Terminals are online from the first position upwards: with 3 online, positions 1 to 3
        // can be used and position 4 counts as offline.
        if (q.value(1).toInt() > m_simulator->onlineCount(run.consoleId))
            return Envelope::fail(QStringLiteral("设备已离线"));
    }
    run.taskId = *taskId;
    run.terminalId = *terminalId;
    run.testUserId = *testUserId;
    // Whether terminal and task are free is decided by start() itself and not asked beforehand, so
    // no gap opens here between asking and starting.
    switch (m_simulator->start(run)) {
    case Simulator::StartResult::TerminalBusy:
        return Envelope::fail(QStringLiteral("设备使用中"));
    case Simulator::StartResult::TaskRunning:
        return Envelope::fail(QStringLiteral("该任务正在执行中"));
    case Simulator::StartResult::Started:
        break;
    }
    return Envelope::ok(QStringLiteral("任务已下发，测评开始"));
}

Envelope Api::taskReject(Call& call)
{
    Args& b = call.body;
    const auto taskId = b.integer("taskId", QStringLiteral("任务"), true, 1);
    const auto terminalId = b.integer("deviceId", QStringLiteral("设备"), false, 1);
    // The user is not needed to end a run. The call remains for its check: a malformed value is
    // still recorded as an error and refused.
    b.integer("testUserId", QStringLiteral("用户"), false, 1);
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);
    // With a terminal: whatever runs on it ends (a busy terminal is freed this way). Without one:
    // the task's run ends, if it has one.
    if (terminalId) {
        // With a terminal given, the task id is checked for form only; the run that ends may
        // belong to another task.
        if (!Sql("SELECT 1 FROM terminal WHERE id = ?").bind(*terminalId).scalar().isValid())
            return Envelope::fail(QStringLiteral("设备不存在"));
        m_simulator->stopTerminal(*terminalId);
    } else {
        // Neither a task without a run nor an unknown task id is reported here; the answer is the
        // same success.
        m_simulator->stopTask(*taskId);
    }
    return Envelope::ok(QStringLiteral("已结束测评"));
}

Envelope Api::taskDelete(Call& call)
{
    const auto id = call.query.integer("id", QStringLiteral("任务"), true, 1);
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);
    Transaction tx;
    Sql del("DELETE FROM task WHERE id = ?");
    del.bind(*id);
    if (!del.exec())
        return Envelope::fail(QStringLiteral("删除失败"), kServerError);
    // The number of deleted rows tells whether the task existed, which saves a query beforehand.
    if (del.rowsAffected() == 0)
        return Envelope::fail(QStringLiteral("任务不存在"));
    if (!tx.commit())
        return Envelope::fail(QStringLiteral("删除失败"), kServerError);
    // Only after the commit, so a deletion that fails does not end a run whose task is still
    // there.
    m_simulator->stopTask(*id);
    return Envelope::ok(QStringLiteral("删除成功"));
}

// Returns all assessment records of one user, newest id first and without paging. An unknown user
// is not an error and gives an empty list.
Envelope Api::userTasks(Call& call)
{
    const auto id = call.query.integer("testUserId", QStringLiteral("用户ID"), true, 1);
    if (call.query.failed())
        return Envelope::fail(call.query.error(), kBadRequest);
    QJsonArray rows;
    Sql q("SELECT id, name, report_time, brain_file_path, report_path, test_result, scale, task_id, test_user_id, "
          "test_time, save_time FROM assess_record WHERE test_user_id = ? ORDER BY id DESC");
    q.bind(*id);
    if (!q.exec())
        return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    while (q.next()) {
        // Report time, task and save time can be NULL and go out as null; the other numbers go out
        // as plain values, where NULL would read as 0.
        rows.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("name"), q.value(1).toString()},
            {QStringLiteral("reportTime"), nullableInt(q.value(2))},
            {QStringLiteral("brainFilePath"), q.value(3).toString()},
            {QStringLiteral("reportPath"), q.value(4).toString()},
            {QStringLiteral("testResult"), q.value(5).toString()},
            {QStringLiteral("scale"), q.value(6).toInt()},
            {QStringLiteral("taskId"), nullableInt(q.value(7))},
            {QStringLiteral("testUserId"), q.value(8).toLongLong()},
            {QStringLiteral("testTime"), q.value(9).toLongLong()},
            {QStringLiteral("saveTime"), nullableInt(q.value(10))},
        });
    }
    return Envelope::ok(QStringLiteral("查询成功"), rows);
}

Envelope Api::exerciseList(Call& call)
{
    bool ok = false;
    // The id comes from the path and so arrives as text. The whole suffix must be a number: "12"
    // is taken, "12a" and "0" are refused.
    const qint64 id = call.suffix.toLongLong(&ok);
    if (!ok || id < 1)
        return Envelope::fail(QStringLiteral("用户ID格式不正确"), kBadRequest);
    QJsonArray rows;
    Sql q("SELECT id, begin_time, end_time, score, trains FROM training_record WHERE test_user_id = ? "
          "ORDER BY begin_time DESC, id DESC");
    q.bind(id);
    if (!q.exec())
        return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    while (q.next()) {
        rows.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("testUserId"), id},
            {QStringLiteral("beginTime"), q.value(1).toLongLong()},
            // 0 stands for a run that has not ended (or whose end was never reported).
            {QStringLiteral("endTime"), q.value(2).toLongLong() > 0 ? QJsonValue(q.value(2).toLongLong()) : QJsonValue()},
            {QStringLiteral("score"), q.value(3).toDouble()},
            {QStringLiteral("trains"), QJsonDocument::fromJson(q.value(4).toByteArray()).array()},
        });
    }
    return Envelope::ok(QStringLiteral("查询成功"), rows);
}

// Finds the ids of one page first and reads the full rows afterwards. With a name or phone the ids
// come from a list of all matches held in memory; without, the database pages directly and only
// the total is kept. Both ways use the same time range and order.
Envelope Api::reportCenter(Call& call)
{
    Args& a = call.query;
    const qint64 page = a.page();
    const qint64 pageSize = a.pageSize();
    const QString dataType = a.text("dataType", QStringLiteral("数据类型"), false, 10);
    const QString name = a.text("name", QStringLiteral("用户名"), false, 50);
    const QString phone = a.text("phone", QStringLiteral("电话"), false, 20);
    if (a.failed())
        return Envelope::fail(a.error(), kBadRequest);
    // "today": assessments since local midnight; "history": those before it.
    qint64 from = 0, to = 0;
    const qint64 midnight = todayStartMs();
    // A missing type means "today". That range has no upper end, so test times later than now
    // belong to it; midnight itself is "today", because "history" ends just before it.
    if (dataType.isEmpty() || dataType == QLatin1String("today")) {
        from = midnight;
        to = LLONG_MAX;
    } else if (dataType == QLatin1String("history")) {
        from = LLONG_MIN;
        to = midnight;
    } else {
        return Envelope::fail(QStringLiteral("数据类型应为 today 或 history"), kBadRequest);
    }
    const bool filtered = !name.isEmpty() || !phone.isEmpty();
    const qint64 offset = (page - 1) * pageSize;

    // Filters match as plain substrings (instr), never as patterns. A filtered list is found once
    // (all matching record ids, newest first) and then paged from memory until the next write.
    qint64 total = 0;
    QList<qint64> pageIds;
    if (filtered) {
        // The limits are in the key, so a new day gets a new list. Name and phone are filled in by
        // one arg call: with two calls, a name containing "%4" would have the phone put into it.
        const QString key = QStringLiteral("report|%1|%2|%3|%4").arg(from).arg(to).arg(name, phone);
        const IdListCache::List ids = IdListCache::get(key, [&](QList<qint64>& out) {
            // An empty name or phone gives instr 1 and so does not restrict; the two conditions
            // can be used singly or together.
            Sql q("SELECT r.id FROM assess_record r WHERE r.test_user_id IN (SELECT id FROM test_user "
                  "INDEXED BY test_user_name_phone WHERE instr(name, ?) > 0 AND instr(phone, ?) > 0) "
                  "AND r.test_time >= ? AND r.test_time < ? ORDER BY r.test_time DESC, r.id DESC");
            return q.bind({name, phone, from, to}).appendIds(out);
        });
        if (!ids)
            return Envelope::fail(QStringLiteral("查询失败"), kServerError);
        total = ids->size();
        // The offset is held to the end of the list. With 45 matches and 20 a page, page 3 starts
        // at 40 and gets 5 ids; page 4 would start at 60, is set to 45 and gets none.
        pageIds = ids->mid(qMin<qint64>(offset, total), pageSize);
    } else {
        const QString key = QStringLiteral("report|%1|%2").arg(from).arg(to);
        if (!CountCache::lookup(key, &total)) {
            // Read before the count, for the same reason as in cachedFigures: a write during the
            // count must not be covered by the stored total.
            const quint64 version = dataVersion();
            Sql q("SELECT count(*) FROM assess_record WHERE test_time >= ? AND test_time < ?");
            total = q.bind({from, to}).scalar().toLongLong();
            CountCache::store(key, version, total);
        }
        // Must sort as the filtered query does, with the id deciding between equal test times, so
        // that pages neither overlap nor leave gaps.
        Sql q("SELECT id FROM assess_record WHERE test_time >= ? AND test_time < ? "
              "ORDER BY test_time DESC, id DESC LIMIT ? OFFSET ?");
        if (!q.bind({from, to, pageSize, offset}).appendIds(pageIds))
            return Envelope::fail(QStringLiteral("查询失败"), kServerError);
    }

    QJsonArray rows;
    for (qint64 id : pageIds) {
        // One lookup by primary key for each id, so the wide join touches at most one page of
        // records however long the list is.
        Sql q("SELECT r.id, r.name, r.report_time, r.test_result, r.scale, r.report_path, r.test_user_id, "
              "r.save_time, r.brain_file_path, r.test_time, u.serial_number, u.name, u.phone, u.region_name, u.address "
              "FROM assess_record r JOIN test_user u ON u.id = r.test_user_id WHERE r.id = ?");
        q.bind(id);
        if (!q.exec())
            return Envelope::fail(QStringLiteral("查询失败"), kServerError);
        // A record that is gone, or has no matching user, is left out. A page can then hold fewer
        // rows than its ids, while `total` still counts the record.
        if (!q.next())
            continue;
        const QString result = q.value(3).toString();
        // `id` and `testRecordId` carry the same value, the latter being the name scaleResult
        // expects. An empty result goes out as the text "None".
        rows.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("testRecordId"), q.value(0).toLongLong()},
            {QStringLiteral("taskName"), q.value(1).toString()},
            {QStringLiteral("reportTime"), nullableInt(q.value(2))},
            {QStringLiteral("testResult"), result.isEmpty() ? QStringLiteral("None") : result},
            {QStringLiteral("scale"), q.value(4).toInt()},
            {QStringLiteral("reportPath"), q.value(5).toString()},
            {QStringLiteral("testUserId"), q.value(6).toLongLong()},
            {QStringLiteral("saveTime"), nullableInt(q.value(7))},
            {QStringLiteral("brainFilePath"), q.value(8).toString()},
            {QStringLiteral("testTime"), q.value(9).toLongLong()},
            {QStringLiteral("serialNumber"), q.value(10).toString()},
            {QStringLiteral("name"), q.value(11).toString()},
            {QStringLiteral("phone"), q.value(12).toString()},
            {QStringLiteral("regionName"), q.value(13).toString()},
            {QStringLiteral("address"), q.value(14).toString()},
        });
    }
    return Envelope::ok(QStringLiteral("查询成功"), pagedResult(rows, total));
}

// Replaces the stored result of a record, except for two flags that are derived from the old one,
// and then writes the report anew. The result is JSON sent as text inside the JSON body, so it is
// parsed a second time here.
Envelope Api::scaleResult(Call& call)
{
    Args& b = call.body;
    const auto recordId = b.integer("testRecordId", QStringLiteral("测评记录"), true, 1);
    const QJsonValue resultValue = b.value("testResult");
    if (b.failed())
        return Envelope::fail(b.error(), kBadRequest);
    if (!resultValue.isString())
        return Envelope::fail(QStringLiteral("测评结果应为 JSON 文本"), kBadRequest);
    QJsonObject result = parseObject(resultValue.toString());
    // "{}", an array and broken JSON all end here, so a stored result is never overwritten with
    // nothing.
    if (result.isEmpty())
        return Envelope::fail(QStringLiteral("测评结果格式错误"), kBadRequest);

    {
        Transaction tx;
        // Read in the transaction that also updates, so the old flags and the new result belong to
        // one step.
        Sql q("SELECT scale, test_result FROM assess_record WHERE id = ?");
        q.bind(*recordId);
        if (!q.exec() || !q.next())
            return Envelope::fail(QStringLiteral("测评记录不存在"));
        const int scale = q.value(0).toInt();
        const QJsonObject old = parseObject(q.value(1).toString());
        // A saved record form stays saved; saving it releases the report of scales 1 to 3. Other
        // scales keep what the service decided.
        if (old.value(QStringLiteral("edited")).toInt() == 1)
            result.insert(QStringLiteral("edited"), 1);
        const bool recordForm = scale >= 1 && scale <= 3;
        // For scale 2 with old flags edited 1 and generated 0, a body without `edited` gets 1 put
        // back and generated becomes 1. For scale 7 with generated 0 it stays 0.
        const int generated = recordForm && result.value(QStringLiteral("edited")).toInt() == 1
            ? 1 : old.value(QStringLiteral("generated")).toInt();
        // Always overwritten, so a `generated` sent by the client has no effect of its own.
        result.insert(QStringLiteral("generated"), generated);
        Sql update("UPDATE assess_record SET test_result = ?, save_time = ? WHERE id = ?");
        update.bind({QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)), nowMs(), *recordId});
        if (!update.exec() || !tx.commit())
            return Envelope::fail(QStringLiteral("保存失败"), kServerError);
    }
    QString error;
    // Runs after the block above has ended its transaction, when the result is already stored. A
    // failed report is therefore only logged, and the answer is still success.
    if (!writeRecordReport(*recordId, m_filesRoot, &error))
        std::fprintf(stderr, "[ERROR] 重新生成报告失败: %s\n", qPrintable(error));
    return Envelope::ok(QStringLiteral("成功"));
}

}  // namespace corvani::dev
