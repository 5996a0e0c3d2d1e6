#pragma once
// The host's named commands that page scripts invoke: get_auth_state and quit_application.
// Commands run on the runtime's worker threads, never on the UI thread.
#include <QJsonValue>
#include <QString>

#include <functional>

class QThreadPool;

namespace corvani {

class IdentitySlot;

class BridgeCommands {
public:
    // ok = true with the result, or ok = false with a Chinese failure text.
    using Answer = std::function<void(bool ok, const QJsonValue& value)>;

    BridgeCommands(IdentitySlot& identity, QThreadPool& runtime);

    // Runs `command` on a worker thread and calls `answer` there when it is done.
    void run(const QString& command, const QJsonValue& args, Answer answer);

    // The synchronous body of get_auth_state (exposed for tests).
    static std::pair<bool, QJsonValue> authState(const IdentitySlot& identity);

private:
    IdentitySlot& identity_;
    QThreadPool& runtime_;
};

}  // namespace corvani
