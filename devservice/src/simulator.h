// Simulated terminals: each console gets its own when first seen; an enabled task runs an assessment
// that streams "timeDomain" frames to the console's push channel, stores the assessment record with
// its EEG file, announces "over" and then writes the PDF report.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include "settings.h"

class QThreadPool;

namespace corvani::dev {

class PushHub;

struct RunRequest {
    qint64 taskId = 0;
    qint64 terminalId = 0;
    qint64 testUserId = 0;
    int scale = 0;
    QString taskName;
    QString consoleId;
};

// A new scale-result record for an assessment, its `month` being the test user's real age then.
QString scaleResultFor(int scale, quint32 seed, qint64 birthdayMs, qint64 testMs);

// Writes (or rewrites) the PDF report of an assessment record from what the database holds, and
// stores its path and time. Runs on the calling thread with its database connection.
bool writeRecordReport(qint64 recordId, const QString& filesRoot, QString* error);

class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(const Settings& settings, const QString& filesRoot, QThreadPool* writer, PushHub* hub,
              QObject* parent = nullptr);

    // The console's terminals ({id, name, used, deviceId}); created on first sight. Database work
    // on the calling thread; thread-safe.
    QJsonArray terminalsFor(const QString& consoleId);

    // Demonstration and test controls of a console's terminals: how many are switched on (from the
    // first; the others are not listed and cannot be enabled), and which are occupied by an
    // assessment of another operator (busy until a task/reject names them). Thread-safe.
    void setOnline(const QString& consoleId, int count);
    int onlineCount(const QString& consoleId) const;
    void hold(qint64 terminalId);
    // The assessment running on the terminal ends with its next frame, as if its time were up; false
    // when none runs there.
    bool finishSoon(qint64 terminalId);

    enum class StartResult { Started, TerminalBusy, TaskRunning };
    // Thread-safe. The run starts on the main thread.
    StartResult start(const RunRequest& request);
    // End the run on a terminal or of a task; false when there was none. Thread-safe.
    bool stopTerminal(qint64 terminalId);
    bool stopTask(qint64 taskId);
    bool isBusy(qint64 terminalId) const;

    // Waits until no run is being stored or reported (used at shutdown).
    int activeRuns() const;

private:
    struct Run;
    void begin(quint64 runId);
    void frame(quint64 runId);
    void finish(quint64 runId);
    void announce(quint64 runId, qint64 recordId, const QString& error);

    const Settings& m_settings;
    QString m_filesRoot;
    QThreadPool* m_writer;
    PushHub* m_hub;

    mutable QMutex m_mutex;                 // guards m_active, m_held, m_online and m_nextRunId
    QHash<quint64, RunRequest> m_active;    // runs holding a terminal, by run id
    QSet<qint64> m_held;                    // terminals busy without a run of this service
    QHash<QString, int> m_online;           // terminals switched on, by console (default: the setting)
    quint64 m_nextRunId = 1;
    QHash<quint64, Run*> m_runs;            // main thread only
};

}  // namespace corvani::dev
