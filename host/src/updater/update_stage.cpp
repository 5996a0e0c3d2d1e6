#include "updater/update_stage.h"

#include <QThread>

#include <algorithm>

#include "core/download_progress.h"
#include "core/log.h"
#include "updater/package_install.h"

namespace corvani {

UpdateStageOutcome runUpdateStage(const UpdaterSettings& settings, StatusReporter& reporter,
                                  std::function<void(const UpdaterSettings&)> restart) {
    // A package an earlier run was killed while installing is of no use; it only takes space.
    for (const QString& leftover : removeLeftoverPackages(settings.executablePath))
        log::warn("已删除未完成的更新文件: " + leftover.toStdString());
    {
        QString error;
        std::unique_ptr<Updater> updater = Updater::create(settings, &error);
        if (!updater) {
            log::error("无法初始化更新器", error.toStdString());
            reporter.error(QStringLiteral("更新系统异常，请重试。"));
            return UpdateStageOutcome::Stopped;
        }

        const UpdateCheckResult check = updater->check();
        switch (check.kind) {
        case UpdateCheckResult::Kind::Failed:
            log::warn("检查更新失败", check.error.toStdString());
            reporter.error(QStringLiteral("无法连接更新服务器，请检查网络。"));
            return UpdateStageOutcome::Stopped;
        case UpdateCheckResult::Kind::NoUpdate:
            return UpdateStageOutcome::NoUpdate;
        case UpdateCheckResult::Kind::Update:
            break;
        }

        // Parts arrive in order on this thread, so the running count needs no lock.
        DownloadProgress progress;
        const auto onChunk = [&](qint64 partLength, std::optional<qint64> total) {
            const auto percent = progress.add(static_cast<std::uint64_t>(partLength),
                                              total ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*total))
                                                    : std::nullopt);
            if (percent) reporter.info(QStringLiteral("下载中... %1%").arg(*percent));
        };
        const auto onFinish = [&]() { reporter.info(QStringLiteral("正在安装更新...")); };
        // The cause is deliberately left out of the log line and the page: the operator can only retry.
        if (!updater->downloadAndInstall(check.update, onChunk, onFinish, &error)) {
            log::error("更新安装失败");
            reporter.error(QStringLiteral("更新安装失败，请重试。"));
            return UpdateStageOutcome::Stopped;
        }
    }  // the updater and its connections are gone before the process image is replaced

    reporter.ok(QStringLiteral("更新安装成功，即将重启..."));
    QThread::msleep(static_cast<unsigned long>(std::max(0, settings.restartDelayMs)));
    if (restart) {
        restart(settings);
        return UpdateStageOutcome::Restarted;
    }
    // Returns only when the new image could not be started; the new version is already in place.
    const QString error = Updater::restartProcess(settings);
    log::error("重启失败", error.toStdString());
    reporter.error(QStringLiteral("更新已安装，请重新启动程序。"));
    return UpdateStageOutcome::Stopped;
}

}  // namespace corvani
