#pragma once
// The host's named commands that page scripts invoke: get_auth_state and quit_application; for the
// splash page retry_startup (runs a failed start-up again), and for the sign-in page
// get_profile_state ({writable}: whether what the web client stores is kept after this run); for the
// about page get_log_folder ({path}: the folder of the console's log files); and keep_drafts, the
// drafts of the web client's open dialogs held in memory for the life of the program:
// {drafts: {name: text}} replaces them all (answer null), {} answers them as {name: text}.
// Commands run on the runtime's worker threads, never on the UI thread.
#include <QJsonValue>
#include <QString>

#include "core/draft_store.h"

#include <functional>

class QThreadPool;

namespace corvani {

class IdentitySlot;

class BridgeCommands {
public:
    // ok = true with the result, or ok = false with a Chinese failure text.
    using Answer = std::function<void(bool ok, const QJsonValue& value)>;

    BridgeCommands(IdentitySlot& identity, QThreadPool& runtime);

    // Starts the start-up task again; returns false when it is running or has already succeeded.
    void setRetryStartup(std::function<bool()> retry) { retryStartup_ = std::move(retry); }
    void setProfileWritable(bool writable) { profileWritable_ = writable; }
    void setLogFolder(const QString& folder) { logFolder_ = folder; }

    // Runs `command` on a worker thread and calls `answer` there when it is done.
    void run(const QString& command, const QJsonValue& args, Answer answer);

    // The synchronous body of get_auth_state (exposed for tests).
    static std::pair<bool, QJsonValue> authState(const IdentitySlot& identity);
    // The synchronous body of keep_drafts (exposed for tests).
    static std::pair<bool, QJsonValue> keepDrafts(DraftStore& drafts, const QJsonValue& args);

private:
    IdentitySlot& identity_;
    QThreadPool& runtime_;
    DraftStore drafts_;
    std::function<bool()> retryStartup_;  // set before the first page can call
    bool profileWritable_ = true;         // set before the first page can call
    QString logFolder_;                   // set before the first page can call
};

}  // namespace corvani
