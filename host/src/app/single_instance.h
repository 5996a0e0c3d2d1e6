#pragma once
// One console per user: the first start holds a lock file and listens on a local socket in the
// user's runtime folder; a later start finds the lock held, asks the running console over the socket
// to bring its main window to the front and ends. A lock left by a console that was killed is stale
// (nobody holds its file lock any more) and does not stop the next start. Both live outside the home folder's data,
// so a full or read-only home does not stop the check.
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QDeadlineTimer;
class QLocalServer;

namespace corvani {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,       // this process holds the lock and listens for later starts
        HandedOver,  // a running console took over; this process should end
        Unreachable, // a running console holds the lock but did not answer
        Unchecked,   // the lock or the socket cannot be made here: run without the check
    };

    // `name` names the lock file and the socket (the application identifier).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Cheap for the first start (one file lock and one listening socket). `detail` receives the
    // reason for Unreachable and Unchecked.
    Outcome claim(QString* detail);

signals:
    // A later start asked for the main window (UI thread).
    void activationRequested();

private:
    bool listen(QString* detail);
    bool handOver(const QDeadlineTimer& deadline, QString* detail) const;

    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace corvani
