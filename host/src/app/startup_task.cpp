/*
 * Runs the update stage, then fills the identity slot, then sends the main window to the entry
 * page; a failed update stage ends the run before the slot or the window is touched.
 */
#include "app/startup_task.h"

#include "app/status_reporter.h"
#include "core/entry_url.h"
#include "core/identity_slot.h"
#include "core/log.h"

namespace corvani {

StartupTask::StartupTask(StartupSteps steps, IdentitySlot& slot, StatusReporter& reporter, MainWindowAccess window,
                         QString productTitle)
    : steps_(std::move(steps)), slot_(slot), reporter_(reporter), window_(std::move(window)),
      productTitle_(std::move(productTitle)) {}

bool StartupTask::run() {
    reporter_.info(QStringLiteral("正在检查更新..."));
    if (!steps_.updateStage(reporter_)) return false;
    slot_.fill(steps_.identity());
    openWebClient();
    return true;
}

void StartupTask::openWebClient() {
    // The window may have been closed while the update stage was running.
    if (!window_.exists()) return;
    const auto [address, readError] = window_.currentAddress();
    if (address) {
        const QByteArray current = address->toEncoded();
        log::debug("当前窗口 URL: " + current.toStdString());
        // The target is built from the address the window shows now, so an unreadable or unusable
        // address is logged and no navigation takes place.
        const auto target = withPath(current.toStdString(), kEntryPagePath);
        if (target) {
            log::debug("目标跳转 URL: " + *target);
            const QString refused = window_.navigate(QUrl::fromEncoded(QByteArray::fromStdString(*target)));
            if (!refused.isEmpty()) log::error("导航失败", refused.toStdString());
        } else {
            log::error("导航失败", "无效的地址 " + current.toStdString());
        }
    } else {
        log::error("无法获取当前窗口 URL", readError.toStdString());
    }
    // Reached after a failed navigation too.
    window_.setTitle(productTitle_);
}

}  // namespace corvani
