#include "app/host_bridge.h"

#include "app/bridge_commands.h"
#include "app/link_opener.h"
#include "app/print_service.h"
#include "app/scheme_handler.h"
#include "app/window_factory.h"

#include <QPointer>

namespace corvani {
namespace {

// The answer to every call made from a page that is not the host's own.
const QString kUntrusted = QStringLiteral("调用方不可信");

}  // namespace

HostBridge::HostBridge(CallerAddress callerAddress, BridgeCommands& commands, WindowFactory& windows,
                       PrintService& printer, QObject* parent)
    : QObject(parent), callerAddress_(std::move(callerAddress)), commands_(commands), windows_(windows),
      printer_(printer) {}

bool HostBridge::callerTrusted() const { return AppSchemeHandler::isOwnOrigin(callerAddress_()); }

bool HostBridge::refused(int callId) {
    if (callerTrusted()) return false;
    answerLater(callId, false, kUntrusted);
    return true;
}

void HostBridge::answerLater(int callId, bool ok, const QJsonValue& value) {
    // Answers may come from worker threads; the channel is only touched on the UI thread.
    QMetaObject::invokeMethod(this, [this, callId, ok, value] { emit answered(callId, ok, value.toVariant()); },
                              Qt::QueuedConnection);
}

void HostBridge::invoke(const QString& command, const QJsonValue& args, int callId) {
    if (refused(callId)) return;
    commands_.run(command, args, [guard = QPointer<HostBridge>(this), callId](bool ok, const QJsonValue& value) {
        if (guard) guard->answerLater(callId, ok, value);
    });
}

void HostBridge::windowExists(const QString& label, int callId) {
    if (refused(callId)) return;
    answerLater(callId, true, windows_.exists(label));
}

void HostBridge::closeWindow(const QString& label, int callId) {
    if (refused(callId)) return;
    windows_.close(label);
    answerLater(callId, true, QJsonValue());
}

void HostBridge::createWindow(const QString& label, const QJsonObject& options) {
    const QString error = callerTrusted() ? windows_.create(label, options) : kUntrusted;
    if (!error.isEmpty()) emit windowEvent(label, QStringLiteral("creation-error"), error);
}

void HostBridge::openExternal(const QString& address) {
    if (!callerTrusted()) return;
    LinkOpener::open(QUrl(address));
}

void HostBridge::printHtml(const QString& html, const QString& title, int callId) {
    if (refused(callId)) return;
    printer_.print(html.toUtf8(), title,
                   [guard = QPointer<HostBridge>(this), callId](const PrintService::Outcome& outcome) {
        if (!guard) return;
        if (outcome.ok)
            guard->answerLater(callId, true, QJsonObject{{"state", outcome.state}, {"message", outcome.message}});
        else
            guard->answerLater(callId, false, outcome.message);
    });
}

}  // namespace corvani
