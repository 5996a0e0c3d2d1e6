#pragma once
// Window operations of page scripts: look up, close and create windows by label.
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>

namespace corvani {

class WindowRegistry;

class WindowFactory {
public:
    explicit WindowFactory(WindowRegistry& registry);

    bool exists(const QString& label) const;
    bool close(const QString& label);
    // Creates a report window; returns an error text when it cannot (label taken, bad address).
    QString create(const QString& label, const QJsonObject& options);

    // Called with every window this factory creates (tests grab them into pictures).
    void setCreatedHook(std::function<void(const QString& label, QWidget* window)> hook) { createdHook_ = std::move(hook); }

private:
    std::function<void(const QString&, QWidget*)> createdHook_;
    WindowRegistry& registry_;
};

}  // namespace corvani
