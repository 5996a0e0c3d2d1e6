#include "app/host_application.h"

#include "app/bridge_commands.h"
#include "app/download_saver.h"
#include "app/embedded_assets.h"
#include "app/host_bridge.h"
#include "app/host_config.h"
#include "app/host_page.h"
#include "app/link_opener.h"
#include "app/main_window.h"
#include "app/main_window_recovery.h"
#include "app/print_service.h"
#include "app/report_address.h"
#include "app/renderer_watch.h"
#include "app/report_window.h"
#include "app/scheme_handler.h"
#include "app/splash_reporter.h"
#include "app/startup_task.h"
#include "app/test_driver.h"
#include "app/user_folders.h"
#include "app/window_factory.h"
#include "app/writable_folder.h"
#include "core/device_identity.h"
#include "core/log.h"
#include "updater/update_stage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

namespace corvani {
namespace {

// The script world of the bridge's channel: not the page's own, so page scripts cannot reach it.
constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

// Runs `work` on the UI thread and waits for its result (called from the start-up task only).
template <typename Work>
auto onUiThread(QObject* context, Work work) -> decltype(work()) {
    decltype(work()) result{};
    QMetaObject::invokeMethod(context, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

void appendLine(const QString& file, const QString& line) {
    QFile out(file);
    if (out.open(QIODevice::Append | QIODevice::Text)) out.write(line.toUtf8() + "\n");
}

}  // namespace

HostApplication::HostApplication(const HostConfig& config, QStringList arguments)
    : config_(config), arguments_(std::move(arguments)) {
    runtime_.setMaxThreadCount(4);
    if (!config_.externalLinkLogPath.isEmpty()) {
        const QString log = config_.externalLinkLogPath;
        LinkOpener::setHandler([log](const QUrl& url) { appendLine(log, url.toString()); });
    }
    // The update check needs nothing of the engine: it runs while the engine starts and the main
    // window is made. Its reports are held until the splash page has loaded, and it opens the web
    // client only once that window exists.
    reporter_ = std::make_unique<SplashReporter>(windows_, this);
    commands_ = std::make_unique<BridgeCommands>(identity_, runtime_);
    startStartupTask();
    profile_ = createProfile();
    scheme_ = new AppSchemeHandler(config_, this);
    profile_->installUrlSchemeHandler(AppSchemeHandler::kScheme, scheme_);
    watchDownloads(new DownloadSaver(profile_));

    commands_->setProfileWritable(profileWritable_);
    commands_->setLogFolder(userFolders::logs());
    ReportWindow::Settings report;
    report.downloadBase = ReportAddress::downloadBase(config_.serviceOrigin);
    report.printToPdfPath = config_.printToPdfPath;
    if (!config_.eventLogPath.isEmpty())
        report.recordEvent = [this](const QString& event) { if (recordEvent_) recordEvent_(event); };
    windowFactory_ = std::make_unique<WindowFactory>(windows_, [this] { return reportProfile(); }, report);
    printer_ = std::make_unique<PrintService>(profile_, *scheme_, config_.printToPdfPath, config_.printTimeoutMs);
}

HostApplication::~HostApplication() {
    // A start-up task still waiting for the main window finds none and ends.
    markMainWindowMade();
    // Views and pages go before the profile they use; deleting the profile flushes local storage.
    bridge_.reset();
    printer_.reset();
    delete mainWindow_;
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) windows.append(widget);
    for (const auto& window : windows) delete window.data();
    delete reportProfile_;
    delete profile_;
    // The window was closed while start-up was still checking for updates: nobody waits for that
    // task, and it must not outlive the objects it reports to, so the process ends here.
    if (!runtime_.waitForDone(1000)) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
}

QWebEngineProfile* HostApplication::createProfile() {
    // A named profile with a persistent folder: the web client's local storage survives restarts
    // and updates. Its folders are this user's alone.
    const QString folder = userFolders::profile();
    userFolders::makePrivate(folder);
    userFolders::makePrivate(userFolders::cache());
    userFolders::makePrivate(userFolders::profileCache());
    // A folder the host cannot write keeps nothing past this run: the sign-in page says so.
    QString reason;
    profileWritable_ = writableFolder(folder, &reason);
    if (!profileWritable_)
        log::warn("配置文件夹无法写入，登录状态不会保留", (folder + ": " + reason).toStdString());
    auto* profile = new QWebEngineProfile(QStringLiteral("console"));
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(userFolders::profileCache());
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The service's answers hold patients' records: whatever their headers allow, the engine keeps
    // them in memory only, never in a cache on the disk. The host's own pages come from the program.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    return profile;
}

QWebEngineProfile* HostApplication::reportProfile() {
    if (reportProfile_) return reportProfile_;
    // Off the record and apart from the console's profile: a remote document shares no storage with
    // the web client. The viewer's save lands in the download folder like any download.
    reportProfile_ = new QWebEngineProfile();
    reportProfile_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    reportProfile_->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    watchDownloads(new DownloadSaver(reportProfile_));
    return reportProfile_;
}

void HostApplication::watchDownloads(DownloadSaver* saver) {
    // A failed download is told in the main window, whichever window started it: the web client
    // listens for this event of the window "main" and shows the name and the cause.
    connect(saver, &DownloadSaver::failed, this, [this](const QString& fileName, const QString& reason) {
        if (recordEvent_) recordEvent_(QStringLiteral("download-failed %1: %2").arg(fileName, reason));
        if (bridge_)
            emit bridge_->windowEvent(QStringLiteral("main"), QStringLiteral("download-failed"),
                                      QVariantMap{{"fileName", fileName}, {"reason", reason}});
    });
}

void HostApplication::installPageScripts() {
    // The web channel and its relay live in the host's private world, out of the page's reach; the
    // page's world gets only `corvaniHost`. The relay goes first: it must be listening when the
    // page's script announces itself. Given again to a page that came up without them, so the
    // collection starts empty.
    mainWindow_->page()->scripts().clear();
    auto inject = [this](const char* name, const QByteArray& source, quint32 world) {
        QWebEngineScript script;
        script.setName(QString::fromLatin1(name));
        script.setSourceCode(QString::fromUtf8(source));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        script.setRunsOnSubFrames(false);
        mainWindow_->page()->scripts().insert(script);
    };
    inject("corvani-channel", EmbeddedAssets::channelScript(), kBridgeWorld);
    inject("corvani-host", EmbeddedAssets::injectedScript(), QWebEngineScript::MainWorld);
}

void HostApplication::start() {
    auto* page = new HostPage(profile_, config_.serviceOrigin);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    mainWindow_ = new MainWindow(page, AppSchemeHandler::originUrl(QStringLiteral("/splash.html")));
    windows_.add(QStringLiteral("main"), mainWindow_);
    installPageScripts();

    bridge_ = std::make_unique<HostBridge>([page] { return page->url(); }, *commands_, *windowFactory_, *printer_);
    channel_ = new QWebChannel(page);
    channel_->registerObject(QStringLiteral("host"), bridge_.get());
    page->setWebChannel(channel_, kBridgeWorld);
    printer_->setDialogParent(mainWindow_);
    // What became of a print after the page had its answer: a note on the main window, which stays
    // usable while it is up.
    printer_->setNotice([this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("打印"), text, QMessageBox::Ok, mainWindow_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    auto splashStarted = [this] {
        splashStarted_ = true;
        if (pendingTarget_.isValid()) mainWindow_->view()->setUrl(std::exchange(pendingTarget_, QUrl()));
    };
    connect(page, &QWebEnginePage::loadStarted, this, splashStarted);
    // The engine may have begun the splash page's navigation before this connection was made; its
    // end then says so.
    connect(mainWindow_->view(), &QWebEngineView::loadFinished, this, [this, splashStarted] {
        reporter_->pageLoaded(mainWindow_->view()->url());
        splashStarted();
    });
    if (!config_.eventLogPath.isEmpty()) recordEvents();
    MainWindowRecovery::Bridge bridge;
    bridge.channelWorld = kBridgeWorld;
    bridge.rearm = [this, page] {
        installPageScripts();
        page->setWebChannel(nullptr);
        page->setWebChannel(channel_, kBridgeWorld);
    };
    new MainWindowRecovery(*mainWindow_, std::chrono::milliseconds(config_.crashLoopWindowMs), std::move(bridge),
                           recordEvent_, this);
    mainWindow_->showMaximisedFromCentre();
    if (recordEvent_) {
        const QRect normal = mainWindow_->normalGeometry();
        recordEvent_(QStringLiteral("window main maximised=%1 normal=%2x%3+%4+%5")
                         .arg(mainWindow_->isMaximized() ? 1 : 0)
                         .arg(normal.width()).arg(normal.height()).arg(normal.x()).arg(normal.y()));
    }
    markMainWindowMade();
}

void HostApplication::markMainWindowMade() {
    {
        const std::lock_guard<std::mutex> lock(mainWindowMutex_);
        mainWindowMade_ = true;
    }
    mainWindowMadeChanged_.notify_all();
}

void HostApplication::waitForMainWindow() {
    std::unique_lock<std::mutex> lock(mainWindowMutex_);
    mainWindowMadeChanged_.wait(lock, [this] { return mainWindowMade_; });
}

void HostApplication::bringToFront() {
    if (!mainWindow_) return;
    mainWindow_->bringToFront();
    if (recordEvent_)
        recordEvent_(QStringLiteral("front main minimised=%1 maximised=%2 visible=%3")
                         .arg(mainWindow_->isMinimized() ? 1 : 0)
                         .arg(mainWindow_->isMaximized() ? 1 : 0)
                         .arg(mainWindow_->isVisible() ? 1 : 0));
}

void HostApplication::startStartupTask() {
    UpdaterSettings updater;
    updater.endpoint = config_.updateEndpoint();
    updater.publicKeyBase64 = config_.updaterPublicKeyBase64;
    updater.currentVersion = config_.version;
    updater.executablePath = QCoreApplication::applicationFilePath();
    updater.restartArguments = arguments_;
    updater.answerTimeoutMs = config_.updaterAnswerTimeoutMs;
    updater.stallTimeoutMs = config_.updaterStallTimeoutMs;

    StartupSteps steps;
    steps.updateStage = [updater](StatusReporter& reporter) {
        return runUpdateStage(updater, reporter) == UpdateStageOutcome::NoUpdate;
    };
    steps.identity = [this] { return deviceIdentity(); };

    MainWindowAccess access;
    access.exists = [this] {
        waitForMainWindow();
        return onUiThread(this, [this] { return windows_.find("main") != nullptr; });
    };
    access.currentAddress = [this] {
        return onUiThread(this, [this]() -> std::pair<std::optional<QUrl>, QString> {
            auto* window = qobject_cast<MainWindow*>(windows_.find("main"));
            if (!window) return {std::nullopt, QStringLiteral("窗口已关闭")};
            const QUrl url = window->view()->url();
            if (!url.isValid()) return {std::nullopt, url.errorString()};
            return {url, {}};
        });
    };
    access.navigate = [this](const QUrl& target) {
        return onUiThread(this, [this, target]() -> QString {
            auto* window = qobject_cast<MainWindow*>(windows_.find("main"));
            if (!window) return QStringLiteral("窗口已关闭");
            if (!target.isValid() || !AppSchemeHandler::isOwnOrigin(target)) return QStringLiteral("目标地址无效");
            // Asked for before the engine has begun the splash page's navigation, the web client's
            // could be overtaken by it and the splash page would stay for good; once begun, the
            // later navigation replaces it. So it waits for that start, not for the whole load.
            if (!splashStarted_ && !window->page()->isLoading()) pendingTarget_ = target;
            else window->view()->setUrl(target);
            return {};
        });
    };
    access.setTitle = [this](const QString& title) {
        QMetaObject::invokeMethod(this, [this, title] {
            if (QWidget* window = windows_.find("main")) window->setWindowTitle(title);
        }, Qt::QueuedConnection);
    };

    startup_ = std::make_shared<StartupTask>(std::move(steps), identity_, *reporter_, std::move(access),
                                             config_.productTitle);
    commands_->setRetryStartup([this] { return runStartupTask(); });
    startupState_ = StartupState::Failed;
    runStartupTask();
}

bool HostApplication::runStartupTask() {
    // Only a task that ended on an error runs again, and only once at a time.
    StartupState expected = StartupState::Failed;
    if (!startupState_.compare_exchange_strong(expected, StartupState::Running)) return false;
    runtime_.start([this, task = startup_] {
        startupState_ = task->run() ? StartupState::Done : StartupState::Failed;
        // Test variants record the end, so that a test can tell "nothing more will happen".
        QMetaObject::invokeMethod(this, [this] { if (recordEvent_) recordEvent_(QStringLiteral("startup ended")); },
                                  Qt::QueuedConnection);
    });
    return true;
}

void HostApplication::recordEvents() {
    const QString file = config_.eventLogPath;
    auto record = [file](const QString& event) {
        appendLine(file, QString::number(QDateTime::currentMSecsSinceEpoch()) + " " + event);
    };
    recordEvent_ = record;
    record("start " + config_.version);
    if (config_.testCommands) testDriver_ = new TestDriver(windows_, record, this);
    mainWindow_->page()->setRefusalHook([record](const QUrl& url) { record("refused " + url.toString()); });
    RendererWatch::recordPids(mainWindow_->page(), QStringLiteral("main"), record);
    printer_->setEventRecord(record);
    connect(mainWindow_->view(), &QWebEngineView::loadFinished, this, [this, record](bool ok) {
        record(QStringLiteral("loaded %1 %2").arg(ok ? "ok" : "failed", mainWindow_->view()->url().toString()));
    });
    connect(mainWindow_, &QWidget::windowTitleChanged, this, [record](const QString& title) { record("title " + title); });
}

AuthState HostApplication::deviceIdentity() const {
    if (const auto machineId = readMachineId({"/etc/machine-id", "/var/lib/dbus/machine-id"}))
        if (const auto id = deriveDeviceId(*machineId, config_.applicationId.toStdString())) return {*id};
    // No machine id: keep a random identity of our own in the data folder, so it stays stable.
    const QString dir = userFolders::data();
    userFolders::makePrivate(dir);
    QFile file(dir + "/device-id");
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = file.readAll().trimmed();
        if (!stored.isEmpty()) return {stored.toStdString()};
        file.close();
    }
    const QByteArray fresh = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    if (file.open(QIODevice::WriteOnly)) file.write(fresh);
    return {fresh.toStdString()};
}

}  // namespace corvani
