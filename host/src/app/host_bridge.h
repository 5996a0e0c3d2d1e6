#pragma once
// The object page scripts reach over the web channel as `host`. Only pages of the host's own origin
// in the main window may use it: every call checks the page's current origin first, and a call from
// any other page is rejected with a Chinese text (never left without an answer).
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

#include <functional>

namespace corvani {

class BridgeCommands;
class PrintService;
class WindowFactory;

class HostBridge : public QObject {
    Q_OBJECT
public:
    // The address of the page that makes the calls (the main window's page), read at every call.
    using CallerAddress = std::function<QUrl()>;

    HostBridge(CallerAddress callerAddress, BridgeCommands& commands, WindowFactory& windows, PrintService& printer,
               QObject* parent = nullptr);

public slots:
    void invoke(const QString& command, const QJsonValue& args, int callId);
    void windowExists(const QString& label, int callId);
    void closeWindow(const QString& label, int callId);
    void createWindow(const QString& label, const QJsonObject& options);
    void openExternal(const QString& address);
    // Prints a document of the page; the answer is {state, message} ("sent", "waiting", "saved") or
    // the text of the failure ("已取消打印" when the operator cancelled).
    void printHtml(const QString& html, const QString& title, int callId);

signals:
    void answered(int callId, bool ok, const QVariant& value);
    void windowEvent(const QString& label, const QString& eventName, const QVariant& payload);

private:
    bool callerTrusted() const;
    // Answers the call with the refusal when the caller is not trusted; returns whether it did.
    bool refused(int callId);
    void answerLater(int callId, bool ok, const QJsonValue& value);

    CallerAddress callerAddress_;
    BridgeCommands& commands_;
    WindowFactory& windows_;
    PrintService& printer_;
};

}  // namespace corvani
