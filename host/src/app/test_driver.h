#pragma once
// Test variants only: lets a test act on the host's native widgets, which the engine's debugging
// protocol cannot reach. Reads one command per line from standard input and records the outcome
// of each in the event log ("done <command>" or "failed <command>: <reason>"):
//   click <window label> <button text>   presses the window's button with that text (as it reads, "OK" for
//                                        "&OK", "打印" for "打印(&P)")
//   grab <window label> <file>           saves a picture of the window as PNG
//   minimise <window label>              minimises the window
//   modal <button text>                  presses that button of the dialog that holds the input
//                                        (the print dialog, a question before printing)
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace corvani {

class WindowRegistry;

class TestDriver : public QObject {
    Q_OBJECT
public:
    using Record = std::function<void(const QString& event)>;

    TestDriver(WindowRegistry& windows, Record record, QObject* parent = nullptr);

    // How the commands name a button: its text without the shortcut letter's mark.
    static QString buttonText(QString text);

    // Runs one command; returns why it failed, or nothing.
    QString run(const QString& command);

private:
    void readAvailable();

    WindowRegistry& windows_;
    Record record_;
    QSocketNotifier* notifier_;
    QByteArray pending_;
};

}  // namespace corvani
