#include "app/main_window_recovery.h"

#include "app/host_page.h"
#include "app/main_window.h"
#include "app/renderer_watch.h"
#include "app/scheme_handler.h"
#include "core/log.h"

#include <QPointer>
#include <QWebEngineScript>

namespace corvani {
namespace {

// Loads in a row without the bridge before the window gives up.
constexpr int kBridgeAttempts = 3;

}  // namespace

MainWindowRecovery::MainWindowRecovery(MainWindow& window, std::chrono::milliseconds crashLoopWindow, Bridge bridge,
                                       std::function<void(const QString&)> record, QObject* parent)
    : QObject(parent), window_(window), bridge_(std::move(bridge)), record_(std::move(record)),
      guard_(3, crashLoopWindow) {
    HostPage* page = window_.page();
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &MainWindowRecovery::ended);
    connect(page, &QWebEnginePage::loadStarted, this, [this] { ++load_; });
    connect(page, &QWebEnginePage::loadFinished, this, &MainWindowRecovery::checkBridge);
    connect(&window_, &MainWindow::retryRequested, this, &MainWindowRecovery::retry);
}

void MainWindowRecovery::ended(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    ++load_;
    RendererWatch::logEnd("主窗口页面进程已结束", status, exitCode);
    if (record_) record_(QStringLiteral("renderer-ended main %1").arg(RendererWatch::describe(status, exitCode)));
    if (guard_.ended(CrashLoopGuard::Clock::now()) == CrashLoopGuard::Action::GiveUp) {
        window_.showRendererFailure();
        shown_ = Failure::Renderer;
        if (record_) record_(QStringLiteral("renderer-gave-up main"));
        return;
    }
    // Queued: the engine is still inside its report of the end.
    QMetaObject::invokeMethod(this, &MainWindowRecovery::reload, Qt::QueuedConnection);
}

void MainWindowRecovery::retry() {
    if (shown_ == Failure::Renderer) guard_.retried(CrashLoopGuard::Clock::now());
    if (shown_ == Failure::Bridge) {
        bridgeMisses_ = 0;
        bridge_.rearm();
    }
    shown_ = Failure::None;
    window_.showPage();
    reload();
}

void MainWindowRecovery::reload() {
    HostPage* page = window_.page();
    const QUrl address = page->lastOwnAddress();
    page->setUrl(address.isEmpty() ? page->url() : address);
}

void MainWindowRecovery::checkBridge(bool loaded) {
    HostPage* page = window_.page();
    if (!loaded || !AppSchemeHandler::isOwnOrigin(page->url())) return;
    // Both scripts run as the document is created, before any script of the page, so by the end
    // of the load they have run if the page has them. The channel's transport lives in the
    // bridge's world only.
    const quint64 load = load_;
    QPointer<MainWindowRecovery> self(this);
    page->runJavaScript(QStringLiteral("typeof window.corvaniHost === 'object'"), QWebEngineScript::MainWorld,
                        [self, page, load](const QVariant& host) {
        if (!self || self->load_ != load) return;
        if (host.typeId() != QMetaType::Bool) return;  // the renderer ended under the question
        if (!host.toBool()) return self->bridgeChecked(false);
        page->runJavaScript(QStringLiteral("typeof qt === 'object' && Boolean(qt.webChannelTransport)"),
                            self->bridge_.channelWorld, [self, load](const QVariant& transport) {
            if (!self || self->load_ != load || transport.typeId() != QMetaType::Bool) return;
            self->bridgeChecked(transport.toBool());
        });
    });
}

void MainWindowRecovery::bridgeChecked(bool present) {
    if (present) {
        bridgeMisses_ = 0;
        if (shown_ == Failure::Bridge) {
            shown_ = Failure::None;
            window_.showPage();
        }
        return;
    }
    const QString address = window_.page()->url().toString();
    if (record_) record_(QStringLiteral("bridge-missing main %1").arg(address));
    if (++bridgeMisses_ > kBridgeAttempts) {
        log::error("主窗口页面多次重新加载后仍缺少宿主通道，草稿暂时无法取回", address.toStdString());
        if (shown_ != Failure::Bridge) {
            window_.showBridgeFailure();
            shown_ = Failure::Bridge;
            if (record_) record_(QStringLiteral("bridge-gave-up main"));
        }
        return;
    }
    log::warn("主窗口页面缺少宿主通道，重新加载", address.toStdString());
    bridge_.rearm();
    reload();
}

}  // namespace corvani
