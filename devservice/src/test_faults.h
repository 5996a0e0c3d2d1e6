// Faults that tests arm to play a connection lost at a chosen moment: a request of a given call
// dropped before it is handled (nothing stored), or its answer dropped after it was handled (stored,
// never answered). Armed faults are taken one per matching request, in the order armed. Exists only
// when the service was started with --test-faults. Thread-safe.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

namespace corvani::dev {

class TestFaults {
public:
    enum class Drop { None, Request, Answer };

    // Arms one fault for the call `method apiPath` (e.g. "POST", "test/user/add").
    void arm(const QByteArray& method, const QString& apiPath, Drop drop);
    // Forgets every armed fault.
    void clear();
    // The fault to apply to this request, taken off the list; None when none is armed.
    Drop take(const QByteArray& method, const QString& apiPath);

    static Drop dropFromName(const QString& name);

private:
    QMutex m_mutex;
    QHash<QString, QList<Drop>> m_armed;  // by "METHOD path"
};

}  // namespace corvani::dev
