/*
 * Plays assessments on simulated terminals and stores their results. start() reserves a terminal
 * in m_active from any thread and queues begin() onto the simulator's thread, where a timer drives
 * frame() until finish() hands the samples to the writer pool; announce() then returns to the
 * simulator's thread, frees the terminal and schedules the report. An entry in m_active is what
 * keeps a run alive: stopping only removes it, and the next step that looks for it gives up.
 * m_runs is used without the lock, so it must stay on the simulator's thread.
 */
#include "simulator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "api.h"
#include "content/edf_writer.h"
#include "content/report_pdf.h"
#include "content/scale_results.h"
#include "database.h"
#include "passwords.h"
#include "push_hub.h"

namespace corvani::dev {

namespace {

const QStringList kChannels = {QStringLiteral("Fp1"), QStringLiteral("Fp2"), QStringLiteral("C3"),
                               QStringLiteral("C4")};
constexpr int kSampleRate = 250;

// Counts completed years from local calendar dates: with a year difference of 30 and the birthday
// still one day ahead, the result is 29. A birthday after the assessment gives 0.
int ageInYears(qint64 birthdayMs, qint64 atMs)
{
    const QDate born = QDateTime::fromMSecsSinceEpoch(birthdayMs).date();
    const QDate at = QDateTime::fromMSecsSinceEpoch(atMs).date();
    int age = at.year() - born.year();
    if (at.month() < born.month() || (at.month() == born.month() && at.day() < born.day()))
        --age;
    return qMax(0, age);
}

// A relative band-power curve for the report's chart, stable for one record.
QList<double> chartFor(qint64 recordId)
{
    // Seeding from the record id alone makes a rewritten report show the same curve as the first
    // one.
    QRandomGenerator rng(quint32(recordId * 2654435761u));
    QList<double> samples;
    double level = 40 + rng.bounded(20);
    for (int i = 0; i < 60; ++i) {
        // Each step moves the level by -4 to +4. Clamped to 10..90 and with a swing of 6 added,
        // the samples stay within 4..96.
        level += rng.bounded(9) - 4;
        level = qBound(10.0, level, 90.0);
        samples.append(level + 6 * std::sin(i / 5.0));
    }
    return samples;
}

QString monthFolder(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM"));
}

}  // namespace

QString scaleResultFor(int scale, quint32 seed, qint64 birthdayMs, qint64 testMs)
{
    const QString text = makeScaleResult(scale, seed);
    QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    // A result that is not a JSON object, or is an empty one, has no place for the month and is
    // returned as generated.
    if (o.isEmpty())
        return text;
    // A month counts as 30.4375 days and the result keeps one decimal: 1000 days give 32.854,
    // stored as 32.9. A birthday after the test gives 0.
    const double months = double(testMs - birthdayMs) / (86'400'000.0 * 365.25 / 12);
    o.insert(QStringLiteral("month"), std::round(qMax(0.0, months) * 10) / 10);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool writeRecordReport(qint64 recordId, const QString& filesRoot, QString* error)
{
    ReportContent content;
    QString reportPath, testResult;
    {
        // The query object lives only in this block, so it is gone before the PDF is written and
        // the update begins. The join means that a record whose test user no longer exists is
        // reported as missing too.
        Sql q("SELECT r.scale, r.test_time, r.test_result, r.report_path, u.name, u.sex, u.birthday, u.phone "
              "FROM assess_record r JOIN test_user u ON u.id = r.test_user_id WHERE r.id = ?");
        q.bind(recordId);
        if (!q.exec() || !q.next()) {
            if (error)
                *error = QStringLiteral("测评记录不存在");
            return false;
        }
        content.scaleId = q.value(0).toInt();
        content.testTime = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
        testResult = q.value(2).toString();
        reportPath = q.value(3).toString();
        content.testUserName = q.value(4).toString();
        content.sexLabel = sexLabel(q.value(5).toInt());
        content.age = ageInYears(q.value(6).toLongLong(), q.value(1).toLongLong());
        content.phone = q.value(7).toString();
    }
    content.scaleName = scaleDisplayName(content.scaleId);
    content.reportTime = QDateTime::currentDateTime();
    content.scores = reportScoresFor(content.scaleId, testResult);
    content.conclusion = reportConclusionFor(content.scaleId, testResult);
    content.chartSamples = chartFor(recordId);

    // A record that already has a path keeps it, so rewriting replaces the same file; only a first
    // report gets a new random name.
    if (reportPath.isEmpty())
        reportPath = QStringLiteral("/files/reports/%1/%2-%3.pdf")
                         .arg(monthFolder(content.testTime.toMSecsSinceEpoch()))
                         .arg(recordId)
                         .arg(randomHex(8));
    // The stored path begins with "/files/", which stands for filesRoot: "/files/reports/x.pdf"
    // becomes "reports/x.pdf" under the root. The prefix is cut by length without a check, so
    // stored paths must keep it.
    const QString filePath = QDir(filesRoot).filePath(reportPath.mid(QStringLiteral("/files/").size()));
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // The database is updated only after the PDF is written; a failed write leaves the row as it
    // was.
    if (!writeReportPdf(content, filePath, error))
        return false;

    // Reports of the scales without a record form are released as soon as they exist.
    QString released = testResult;
    // The flag is merged into the existing result object; a result that is no JSON object is
    // stored back unchanged.
    if (content.scaleId >= 5) {
        QJsonObject o = QJsonDocument::fromJson(testResult.toUtf8()).object();
        if (!o.isEmpty()) {
            o.insert(QStringLiteral("generated"), 1);
            released = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
    }
    Transaction tx;
    Sql q("UPDATE assess_record SET report_path = ?, report_time = ?, test_result = ? WHERE id = ?");
    q.bind({reportPath, content.reportTime.toMSecsSinceEpoch(), released, recordId});
    if (!q.exec() || !tx.commit()) {
        if (error)
            *error = QStringLiteral("保存报告路径失败");
        return false;
    }
    return true;
}

// State of one run between begin() and finish(). m_runs holds it by plain pointer, and whoever
// removes it there must delete it.
struct Simulator::Run {
    RunRequest request;
    QTimer timer;
    qint64 startMs = 0;
    int frames = 0;
    // finishSoon() lowers this to end the run early.
    int totalFrames = 0;
    // All samples so far, one list per channel; they become the EEG file, and their count is also
    // the clock of the generated waves.
    QList<QList<double>> channels;
    QRandomGenerator rng;
};

// The settings are kept by reference and the pool and hub by pointer, so all three must outlive
// the simulator.
Simulator::Simulator(const Settings& settings, const QString& filesRoot, QThreadPool* writer, PushHub* hub,
                     QObject* parent)
    : QObject(parent), m_settings(settings), m_filesRoot(filesRoot), m_writer(writer), m_hub(hub)
{
}

int Simulator::onlineCount(const QString& consoleId) const
{
    QMutexLocker lock(&m_mutex);
    // A console that setOnline() has not touched falls back to the setting.
    return m_online.value(consoleId, m_settings.terminalsPerConsole);
}

void Simulator::setOnline(const QString& consoleId, int count)
{
    QMutexLocker lock(&m_mutex);
    m_online.insert(consoleId, qMax(0, count));
}

void Simulator::hold(qint64 terminalId)
{
    QMutexLocker lock(&m_mutex);
    m_held.insert(terminalId);
}

bool Simulator::finishSoon(qint64 terminalId)
{
    {
        QMutexLocker lock(&m_mutex);
        bool running = false;
        // A run being stored still counts as running here although it has left m_runs; the queued
        // loop below then finds nothing to shorten.
        for (const RunRequest& r : std::as_const(m_active))
            running = running || r.terminalId == terminalId;
        if (!running)
            return false;
    }
    // Runs live on the main thread; a run that has not begun yet begins first (queued before this).
    QMetaObject::invokeMethod(this, [this, terminalId] {
        // frame() raises the frame count before comparing, so a run with 12 frames sent gets a
        // total of 13 and ends on its next tick, reporting 100 percent.
        for (Run* run : std::as_const(m_runs))
            if (run->request.terminalId == terminalId)
                run->totalFrames = run->frames + 1;
    }, Qt::QueuedConnection);
    return true;
}

QJsonArray Simulator::terminalsFor(const QString& consoleId)
{
    const int online = onlineCount(consoleId);
    {
        Transaction tx;
        // Terminals are numbered from 1 without gaps, so the row count is also the highest number:
        // with 2 rows and 4 online, numbers 3 and 4 are added. Lowering the online count deletes
        // no rows; the listing just stops earlier.
        const qint64 have = Sql("SELECT count(*) FROM terminal WHERE console_id = ?").bind(consoleId).scalar().toLongLong();
        for (qint64 seq = have + 1; seq <= online; ++seq)
            Sql("INSERT INTO terminal (console_id, seq, name) VALUES (?, ?, ?)")
                .bind({consoleId, seq, QStringLiteral("测评终端-%1").arg(seq, 2, 10, QLatin1Char('0'))})
                .exec();
        if (have < online)
            tx.commit();
    }
    QJsonArray list;
    Sql q("SELECT id, seq, name FROM terminal WHERE console_id = ? AND seq <= ? ORDER BY seq");
    q.bind({consoleId, online});
    if (!q.exec())
        return list;
    while (q.next()) {
        // isBusy() takes the mutex itself, and the mutex is not recursive, so this loop must not
        // run with it held.
        const qint64 id = q.value(0).toLongLong();
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), q.value(2).toString()},
                                {QStringLiteral("used"), isBusy(id) ? 1 : 0},
                                {QStringLiteral("deviceId"), consoleId},
                                {QStringLiteral("seq"), q.value(1).toInt()}});
    }
    return list;
}

Simulator::StartResult Simulator::start(const RunRequest& request)
{
    quint64 runId = 0;
    {
        // The checks and the insertion share one lock, so two simultaneous callers cannot both get
        // the same terminal or run the same task twice.
        QMutexLocker lock(&m_mutex);
        for (const RunRequest& r : std::as_const(m_active)) {
            if (r.terminalId == request.terminalId)
                return StartResult::TerminalBusy;
            if (r.taskId == request.taskId)
                return StartResult::TaskRunning;
        }
        if (m_held.contains(request.terminalId))
            return StartResult::TerminalBusy;
        runId = m_nextRunId++;
        m_active.insert(runId, request);
    }
    // Timers belong to the thread of their object, so the run is set up there, whichever thread
    // called.
    QMetaObject::invokeMethod(this, [this, runId] { begin(runId); }, Qt::QueuedConnection);
    return StartResult::Started;
}

bool Simulator::stopTerminal(qint64 terminalId)
{
    QMutexLocker lock(&m_mutex);
    // A hold is lifted first, and then the call ends without looking for a run.
    if (m_held.remove(terminalId))
        return true;
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        if (it->terminalId == terminalId) {
            // Removing the entry is the whole stop: the terminal is free at once, and the run's
            // timer cleans up on its next tick.
            m_active.erase(it);
            return true;
        }
    }
    return false;
}

bool Simulator::stopTask(qint64 taskId)
{
    QMutexLocker lock(&m_mutex);
    bool found = false;
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (it->taskId == taskId) {
            // Going on from the iterator that erase returns keeps the loop valid after a removal.
            it = m_active.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

bool Simulator::isBusy(qint64 terminalId) const
{
    QMutexLocker lock(&m_mutex);
    if (m_held.contains(terminalId))
        return true;
    // Runs whose record is still being stored count as busy, since their entry stays until
    // announce().
    for (const RunRequest& r : m_active)
        if (r.terminalId == terminalId)
            return true;
    return false;
}

// Returns the current number at once, without waiting. Runs being stored are included; reports
// still to be written are not.
int Simulator::activeRuns() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_active.size());
}

void Simulator::begin(quint64 runId)
{
    RunRequest request;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_active.contains(runId))
            return;  // ended before it began
        // Copied out under the lock, because another thread may remove the entry right after.
        request = m_active.value(runId);
    }
    auto* run = new Run;
    run->request = request;
    run->startMs = QDateTime::currentMSecsSinceEpoch();
    run->rng.seed(quint32(runId * 7919 + quint64(run->startMs)));
    run->channels.resize(kChannels.size());
    const int interval = qMax(10, m_settings.frameIntervalMs);
    // With 60 seconds and an interval of 200 ms this gives 300 frames; a very short setting still
    // gives one, so each run ends through finish().
    run->totalFrames = qMax(1, int(qint64(m_settings.assessmentSeconds) * 1000 / interval));
    run->timer.setInterval(interval);
    // The callback carries the id and not the pointer, so a tick that finds no run does nothing.
    connect(&run->timer, &QTimer::timeout, this, [this, runId] { frame(runId); });
    m_runs.insert(runId, run);
    run->timer.start();
}

void Simulator::frame(quint64 runId)
{
    Run* run = m_runs.value(runId);
    if (!run)
        return;
    bool active;
    {
        QMutexLocker lock(&m_mutex);
        active = m_active.contains(runId);
    }
    if (!active) {  // rejected or deleted meanwhile: no record, no "over"
        m_runs.remove(runId);
        delete run;
        return;
    }
    // Whole samples only: an interval of 200 ms gives 50 per channel, 10 ms gives 2.
    const int perFrame = qMax(1, kSampleRate * int(run->timer.interval()) / 1000);
    QJsonArray samples;
    for (int c = 0; c < kChannels.size(); ++c) {
        QJsonArray channel;
        for (int i = 0; i < perFrame; ++i) {
            // Time follows from the samples already recorded, not from the clock, so the waves
            // continue smoothly from one frame to the next even when a tick is late.
            const double t = double(run->channels[c].size()) / kSampleRate;
            const double v = 18 * std::sin(2 * M_PI * 10 * t + c) + 7 * std::sin(2 * M_PI * 21 * t + 2 * c)
                + 9 * std::sin(2 * M_PI * 6 * t) + (run->rng.generateDouble() - 0.5) * 8;
            // Rounded once, so that the pushed frame and the EEG file hold the same value.
            const double rounded = std::round(v * 100) / 100;
            run->channels[c].append(rounded);
            channel.append(rounded);
        }
        samples.append(channel);
    }
    // Raised before the message is built: the sequence starts at 1 and the last frame reports 100
    // percent.
    ++run->frames;
    // "deviceId" carries the terminal id here, while in terminalsFor() the same key carries the
    // console id.
    const QJsonObject message{
        {QStringLiteral("dataType"), QStringLiteral("timeDomain")},
        {QStringLiteral("data"), QJsonObject{
            {QStringLiteral("taskId"), run->request.taskId},
            {QStringLiteral("deviceId"), run->request.terminalId},
            {QStringLiteral("testUserId"), run->request.testUserId},
            {QStringLiteral("seq"), run->frames},
            {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
            {QStringLiteral("sampleRate"), kSampleRate},
            {QStringLiteral("channels"), QJsonArray::fromStringList(kChannels)},
            {QStringLiteral("samples"), samples},
            {QStringLiteral("progress"), qMin(100, run->frames * 100 / run->totalFrames)},
        }},
    };
    m_hub->push(run->request.consoleId, QJsonDocument(message).toJson(QJsonDocument::Compact));
    // finish() deletes the run, so nothing may use the pointer after this call.
    if (run->frames >= run->totalFrames)
        finish(runId);
}

// Expects the run to be in m_runs, which frame() has just checked. What the writer needs is copied
// out before the run is deleted, while the entry in m_active stays, keeping the terminal busy
// until the record is stored.
void Simulator::finish(quint64 runId)
{
    Run* run = m_runs.value(runId);
    run->timer.stop();
    const RunRequest request = run->request;
    const QList<QList<double>> channels = run->channels;
    const qint64 startMs = run->startMs;
    const QString filesRoot = m_filesRoot;
    m_runs.remove(runId);
    delete run;

    // Stored on the writing thread; the console hears "over" once the record exists.
    m_writer->start([this, runId, request, channels, startMs, filesRoot] {
        QString error;
        qint64 recordId = 0;
        QString patient;
        qint64 birthday = 0;
        {
            Sql q("SELECT name, birthday FROM test_user WHERE id = ?");
            q.bind(request.testUserId);
            if (q.exec() && q.next()) {
                patient = q.value(0).toString();
                birthday = q.value(1).toLongLong();
            }
        }
        EdfRecording recording;
        recording.patientName = patient;
        recording.start = QDateTime::fromMSecsSinceEpoch(startMs);
        recording.sampleRate = kSampleRate;
        recording.channelLabels = kChannels;
        recording.channels = channels;
        // This stored path has no leading slash, unlike the report's path, so the prefix cut below
        // is one character shorter.
        const QString eegPath = QStringLiteral("files/eeg/%1/%2-%3.edf")
                                    .arg(monthFolder(startMs))
                                    .arg(request.taskId)
                                    .arg(randomHex(8));
        const QString eegFile = QDir(filesRoot).filePath(eegPath.mid(QStringLiteral("files/").size()));
        QDir().mkpath(QFileInfo(eegFile).absolutePath());
        // QSaveFile puts the data in place only on commit, so a failed write leaves no
        // half-written file under the final name.
        QSaveFile out(eegFile);
        // An empty name stands for a test user that could not be read; nothing is written then.
        if (patient.isEmpty()) {
            error = QStringLiteral("被试已删除");
        } else if (!out.open(QIODevice::WriteOnly) || out.write(writeEdf(recording)) < 0 || !out.commit()) {
            error = QStringLiteral("写入脑电文件失败: ") + out.errorString();
        } else {
            Transaction tx;
            Sql insert("INSERT INTO assess_record (task_id, test_user_id, scale, name, test_time, brain_file_path, "
                       "test_result) VALUES (?, ?, ?, ?, ?, ?, ?)");
            insert.bind({request.taskId, request.testUserId, request.scale, request.taskName, startMs, eegPath,
                         scaleResultFor(request.scale, QRandomGenerator::global()->generate(), birthday, startMs)});
            // The count below already includes the new row. With 4 test users expected and 3
            // different ones assessed, progress becomes 75; repeated assessments of one user add
            // nothing, and max(1, ...) avoids dividing by zero.
            if (insert.exec()) {
                recordId = insert.lastInsertId();
                // Progress: the share of the task's test users with a finished assessment.
                Sql("UPDATE task SET progress = min(100, (SELECT count(DISTINCT test_user_id) FROM assess_record "
                    "WHERE task_id = task.id) * 100 / max(1, test_count)) WHERE id = ?")
                    .bind(request.taskId)
                    .exec();
            }
            // Without a stored record nothing would refer to the EEG file, so it is removed; the
            // id 0 tells announce() of the failure.
            if (!recordId || !tx.commit()) {
                error = QStringLiteral("保存测评记录失败");
                recordId = 0;
                QFile::remove(eegFile);
            }
        }
        // Queued on success and on failure alike, because announce() is what frees the terminal.
        QMetaObject::invokeMethod(this, [this, runId, recordId, error] { announce(runId, recordId, error); },
                                  Qt::QueuedConnection);
    });
}

void Simulator::announce(quint64 runId, qint64 recordId, const QString& error)
{
    RunRequest request;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_active.contains(runId))
            return;  // ended while the record was being stored
        // The terminal is freed before "over" goes out, so a console that reacts by starting the
        // next run does not find it busy.
        request = m_active.take(runId);
    }
    if (!error.isEmpty())
        std::fprintf(stderr, "[ERROR] 测评结束处理失败: %s\n", qPrintable(error));
    // Sent after a failure too, with "testRecordId" 0, so the console still learns that the run
    // has ended.
    const QJsonObject message{
        {QStringLiteral("dataType"), QStringLiteral("over")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("taskId"), request.taskId},
                                             {QStringLiteral("deviceId"), request.terminalId},
                                             {QStringLiteral("testUserId"), request.testUserId},
                                             {QStringLiteral("testRecordId"), recordId}}},
    };
    m_hub->push(request.consoleId, QJsonDocument(message).toJson(QJsonDocument::Compact));
    if (!recordId)
        return;
    const QString filesRoot = m_filesRoot;
    // The delay runs on the simulator's thread, but the report is written on the global pool, so
    // rendering does not hold up the frames of other runs. The job captures only values and needs
    // no simulator.
    QTimer::singleShot(m_settings.reportDelayMs, this, [recordId, filesRoot] {
        QThreadPool::globalInstance()->start([recordId, filesRoot] {
            QString error;
            if (!writeRecordReport(recordId, filesRoot, &error))
                std::fprintf(stderr, "[ERROR] 生成报告失败: %s\n", qPrintable(error));
        });
    });
}

}  // namespace corvani::dev
