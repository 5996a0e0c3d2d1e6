#include "app/bridge_commands.h"

#include "core/identity_slot.h"

#include <QJsonObject>
#include <QThreadPool>

#include <cstdio>
#include <unistd.h>

namespace corvani {

BridgeCommands::BridgeCommands(IdentitySlot& identity, QThreadPool& runtime)
    : identity_(identity), runtime_(runtime) {}

std::pair<bool, QJsonValue> BridgeCommands::authState(const IdentitySlot& identity) {
    const auto state = identity.copy();
    if (!state) return {false, QStringLiteral("设备标识尚未就绪，请稍后重试。")};
    return {true, QJsonObject{{"device_id", QString::fromStdString(state->deviceId)}}};
}

void BridgeCommands::run(const QString& command, const QJsonValue&, Answer answer) {
    runtime_.start([this, command, answer = std::move(answer)] {
        if (command == QLatin1String("get_auth_state")) {
            const auto [ok, value] = authState(identity_);
            answer(ok, value);
        } else if (command == QLatin1String("retry_startup")) {
            if (retryStartup_ && retryStartup_()) answer(true, QJsonValue());
            else answer(false, QStringLiteral("启动检查正在进行或已经完成"));
        } else if (command == QLatin1String("get_profile_state")) {
            answer(true, QJsonObject{{"writable", profileWritable_}});
        } else if (command == QLatin1String("get_log_folder")) {
            answer(true, QJsonObject{{"path", logFolder_}});
        } else if (command == QLatin1String("quit_application")) {
            // Ends the process at once with status 1: no answer, no window is closed first.
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(1);
        } else {
            answer(false, QStringLiteral("未知命令: ") + command);
        }
    });
}

}  // namespace corvani
