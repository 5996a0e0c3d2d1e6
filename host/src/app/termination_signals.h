#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (a desktop logout or shutdown, Ctrl+C, a closed terminal) into a
// normal quit of the event loop, so that windows and the profile close as on any exit and the web
// client's local storage is flushed to disk. The handler only writes one byte to a pipe; the UI
// thread reads it and quits.
#include <QObject>

class QSocketNotifier;

namespace corvani {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; a second instance is refused (returns with isActive() false).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isActive() const { return notifier_ != nullptr; }

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvani
