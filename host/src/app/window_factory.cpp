/*
 * Opens, finds and closes windows by label and leaves the list of open windows to the registry.
 * create() makes its checks before it builds anything, so a refused request neither opens a window
 * nor asks for the report profile.
 */
#include "app/window_factory.h"

#include "app/renderer_watch.h"
#include "app/report_address.h"
#include "app/report_window.h"
#include "app/window_registry.h"

#include <QUrl>
#include <QWebEngineView>

namespace corvani {

WindowFactory::WindowFactory(WindowRegistry& registry, std::function<QWebEngineProfile*()> reportProfile,
                             ReportWindow::Settings reportSettings)
    : registry_(registry), reportProfile_(std::move(reportProfile)), reportSettings_(std::move(reportSettings)) {}

bool WindowFactory::exists(const QString& label) const { return registry_.find(label) != nullptr; }

// The main window is refused here because the registry itself makes no such exception; an unknown
// label gives false as well.
bool WindowFactory::close(const QString& label) { return label != QLatin1String("main") && registry_.close(label); }

QString WindowFactory::create(const QString& label, const QJsonObject& options) {
    if (label.isEmpty()) return QStringLiteral("窗口标识不能为空");
    if (registry_.find(label)) return QStringLiteral("窗口已存在: ") + label;
    if (!ReportAddress::isUnderBase(QUrl(options.value("url").toString()), reportSettings_.downloadBase))
        return QStringLiteral("不支持的窗口地址");
    auto* window = new ReportWindow(reportProfile_(), options, reportSettings_);
    // The label was found free above, so the result of add() needs no check.
    registry_.add(label, window);
    RendererWatch::recordPids(window->view()->page(), label, reportSettings_.recordEvent);
    window->show();
    // A missing or non-boolean "focus" counts as true.
    if (options.value("focus").toBool(true)) {
        window->raise();
        window->activateWindow();
    }
    return {};
}

}  // namespace corvani
