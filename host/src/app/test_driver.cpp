#include "app/test_driver.h"

#include "app/window_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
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

// As a button reads, without its shortcut letter: "&OK" is "OK", "打印(&P)" is "打印".
QString TestDriver::buttonText(QString text) {
    static const QRegularExpression shortcut(QStringLiteral("\\(&\\w\\)"));
    return text.remove(shortcut).remove(QLatin1Char('&'));
}

namespace {

// Presses the button that reads `text` among the visible buttons of `window`.
QString press(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (TestDriver::buttonText(button->text()) == text && button->isVisible()) {
            if (!button->isEnabled()) return QStringLiteral("button disabled");
            button->click();
            return {};
        }
    }
    return QStringLiteral("no button ") + text;
}

}  // namespace

QString TestDriver::run(const QString& command) {
    const QString verb = command.section(' ', 0, 0);
    if (verb == QLatin1String("modal")) {
        QWidget* dialog = QApplication::activeModalWidget();
        return dialog ? press(dialog, command.section(' ', 1)) : QStringLiteral("no dialog");
    }
    const QString label = command.section(' ', 1, 1);
    const QString argument = command.section(' ', 2);
    QWidget* window = windows_.find(label);
    if (!window) return QStringLiteral("no window ") + label;
    if (verb == QLatin1String("click")) return press(window, argument);
    if (verb == QLatin1String("minimise")) {
        window->showMinimized();
        return window->isMinimized() ? QString() : QStringLiteral("not minimised");
    }
    if (verb == QLatin1String("grab")) return window->grab().save(argument) ? QString() : QStringLiteral("not saved");
    return QStringLiteral("unknown command");
}

}  // namespace corvani
