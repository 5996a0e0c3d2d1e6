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

std::pair<bool, QJsonValue> BridgeCommands::keepDrafts(DraftStore& drafts, const QJsonValue& args) {
    const QJsonValue given = args.toObject().value(QLatin1String("drafts"));
    if (given.isUndefined()) {
        QJsonObject held;
        for (const auto& [name, text] : drafts.copy())
            held.insert(QString::fromStdString(name), QString::fromStdString(text));
        return {true, held};
    }
    if (!given.isObject()) return {false, QStringLiteral("草稿格式不正确")};
    DraftStore::Drafts replacement;
    const QJsonObject object = given.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return {false, QStringLiteral("草稿格式不正确")};
        replacement.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    // What a draft holds is never logged: it is what an operator typed about a patient.
    if (!drafts.replace(std::move(replacement))) return {false, QStringLiteral("草稿过大，未能保留")};
    return {true, QJsonValue()};
}

void BridgeCommands::run(const QString& command, const QJsonValue& args, Answer answer) {
    runtime_.start([this, command, args, answer = std::move(answer)] {
        if (command == QLatin1String("get_auth_state")) {
            const auto [ok, value] = authState(identity_);
            answer(ok, value);
        } else if (command == QLatin1String("retry_startup")) {
            if (retryStartup_ && retryStartup_()) answer(true, QJsonValue());
            else answer(false, QStringLiteral("启动检查正在进行或已经完成"));
        } else if (command == QLatin1String("keep_drafts")) {
            const auto [ok, value] = keepDrafts(drafts_, args);
            answer(ok, value);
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
