#include "app/main_window_recovery.h"

#include "app/host_page.h"
#include "app/main_window.h"
#include "app/renderer_watch.h"

namespace corvani {

MainWindowRecovery::MainWindowRecovery(MainWindow& window, std::chrono::milliseconds crashLoopWindow,
                                       std::function<void(const QString&)> record, QObject* parent)
    : QObject(parent), window_(window), record_(std::move(record)), guard_(3, crashLoopWindow) {
    connect(window_.page(), &QWebEnginePage::renderProcessTerminated, this, &MainWindowRecovery::ended);
    connect(&window_, &MainWindow::retryRequested, this, &MainWindowRecovery::retry);
}

void MainWindowRecovery::ended(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    RendererWatch::logEnd("主窗口页面进程已结束", status, exitCode);
    if (record_) record_(QStringLiteral("renderer-ended main %1").arg(RendererWatch::describe(status, exitCode)));
    if (guard_.ended(CrashLoopGuard::Clock::now()) == CrashLoopGuard::Action::GiveUp) {
        window_.showRendererFailure();
        if (record_) record_(QStringLiteral("renderer-gave-up main"));
        return;
    }
    // Queued: the engine is still inside its report of the end.
    QMetaObject::invokeMethod(this, &MainWindowRecovery::reload, Qt::QueuedConnection);
}

void MainWindowRecovery::retry() {
    guard_.retried(CrashLoopGuard::Clock::now());
    window_.showPage();
    reload();
}

void MainWindowRecovery::reload() {
    HostPage* page = window_.page();
    const QUrl address = page->lastOwnAddress();
    page->setUrl(address.isEmpty() ? page->url() : address);
}

}  // namespace corvani
