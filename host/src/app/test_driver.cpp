#include "app/test_driver.h"

#include "app/window_registry.h"

#include <QAbstractButton>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

namespace corvani {

TestDriver::TestDriver(WindowRegistry& windows, Record record, QObject* parent)
    : QObject(parent), windows_(windows), record_(std::move(record)),
      notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &TestDriver::readAvailable);
}

void TestDriver::readAvailable() {
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count <= 0) {
        notifier_->setEnabled(false);  // the test closed its end
        return;
    }
    pending_.append(chunk, count);
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        const QString command = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (command.isEmpty()) continue;
        const QString error = run(command);
        record_(error.isEmpty() ? "done " + command : "failed " + command + ": " + error);
    }
}

QString TestDriver::run(const QString& command) {
    const QString verb = command.section(' ', 0, 0);
    const QString label = command.section(' ', 1, 1);
    const QString argument = command.section(' ', 2);
    QWidget* window = windows_.find(label);
    if (!window) return QStringLiteral("no window ") + label;
    if (verb == QLatin1String("click")) {
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            // As the button reads on screen: without the "&" that marks its shortcut letter.
            if (QString(button->text()).remove(QLatin1Char('&')) == argument && button->isVisible()) {
                if (!button->isEnabled()) return QStringLiteral("button disabled");
                button->click();
                return {};
            }
        }
        return QStringLiteral("no button ") + argument;
    }
    if (verb == QLatin1String("minimise")) {
        window->showMinimized();
        return window->isMinimized() ? QString() : QStringLiteral("not minimised");
    }
    if (verb == QLatin1String("grab")) return window->grab().save(argument) ? QString() : QStringLiteral("not saved");
    return QStringLiteral("unknown command");
}

}  // namespace corvani
