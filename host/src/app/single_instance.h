#pragma once
// One console per user: the first start holds the instance lock (see instance_lock.h) and listens on
// a local socket beside it; a later start finds the lock held, asks the running console over the
// socket to bring its main window to the front and ends. The console answers in two steps: its
// listener, on a thread of its own, says at once that the console is alive, and the UI thread says
// when the window has been brought forward. So a console that is stopped or hung as a whole is told
// apart within seconds from one that is still starting (its UI thread busy making the engine and
// the window), which gets longer to answer.
#include <QObject>
#include <QString>

#include <memory>

class QDeadlineTimer;
class QThread;

namespace corvani {

class InstanceLock;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,       // this process holds the lock and listens for later starts
        HandedOver,  // a running console took over; this process should end
        Unreachable, // a running console holds the lock but did not answer
        Unchecked,   // the lock or the socket cannot be made here: run without the check
    };

    struct Limits {
        int aliveMs = 5000;    // for the running console to say it is alive
        int windowMs = 20000;  // then for its window to come forward
    };

    // `folder` holds the lock file and the socket, both named after `name` (the application
    // identifier); it must be this user's own.
    SingleInstance(const QString& folder, const QString& name, Limits limits, QObject* parent = nullptr);
    SingleInstance(const QString& folder, const QString& name, QObject* parent = nullptr)
        : SingleInstance(folder, name, Limits(), parent) {}
    ~SingleInstance() override;

    // Cheap for the first start (one file lock and one listening socket). `detail` receives the
    // reason for Unreachable and Unchecked.
    Outcome claim(QString* detail);

signals:
    // A later start asked for the main window (UI thread).
    void activationRequested();

private:
    enum class Reply { HandedOver, NoListener, Silent, WindowSilent };
    bool listen(QString* detail);
    Reply handOver(const QDeadlineTimer& alive, QString* detail) const;
    void activate(quint64 peer);

    QString socketPath_;
    Limits limits_;
    std::unique_ptr<InstanceLock> lock_;
    QThread* listenerThread_ = nullptr;
    QObject* listener_ = nullptr;  // lives on listenerThread_
};

}  // namespace corvani
