#include "app/window_registry.h"

namespace corvani {

bool WindowRegistry::add(const QString& label, QWidget* window) {
    if (find(label)) return false;
    windows_.insert(label, window);
    // A closed window gives its label back at once, so "close then create" works.
    connect(window, &QObject::destroyed, this, [this, label, window] {
        const auto it = windows_.find(label);
        if (it != windows_.end() && (it->isNull() || it->data() == window)) windows_.erase(it);
    });
    return true;
}

QWidget* WindowRegistry::find(const QString& label) const {
    const auto it = windows_.constFind(label);
    return it == windows_.constEnd() ? nullptr : it->data();
}

bool WindowRegistry::close(const QString& label) {
    QWidget* window = find(label);
    if (!window) return false;
    windows_.remove(label);
    window->close();
    return true;
}

}  // namespace corvani
