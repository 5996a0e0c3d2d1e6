#pragma once
// The object page scripts reach over the web channel as `host`. Only pages of the host's own origin
// in the main window may use it: every call checks the page's current origin first.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

class QWebEnginePage;

namespace corvani {

class BridgeCommands;
class PrintService;
class WindowFactory;

class HostBridge : public QObject {
    Q_OBJECT
public:
    HostBridge(QWebEnginePage* page, BridgeCommands& commands, WindowFactory& windows, PrintService& printer,
               QObject* parent = nullptr);

public slots:
    void invoke(const QString& command, const QJsonValue& args, int callId);
    void windowExists(const QString& label, int callId);
    void closeWindow(const QString& label, int callId);
    void createWindow(const QString& label, const QJsonObject& options);
    void openExternal(const QString& address);
    void printHtml(const QString& html, int callId);

signals:
    void answered(int callId, bool ok, const QVariant& value);
    void windowEvent(const QString& label, const QString& eventName, const QVariant& payload);

private:
    bool callerTrusted() const;
    void answerLater(int callId, bool ok, const QJsonValue& value);

    QWebEnginePage* page_;
    BridgeCommands& commands_;
    WindowFactory& windows_;
    PrintService& printer_;
};

}  // namespace corvani
