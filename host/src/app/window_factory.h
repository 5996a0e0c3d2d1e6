#pragma once
// Window operations of page scripts: look up, close and create windows by label.
#include <QJsonObject>
#include <QString>

class QWebEngineProfile;

namespace corvani {

class WindowRegistry;

class WindowFactory {
public:
    WindowFactory(WindowRegistry& registry, QWebEngineProfile* profile);

    bool exists(const QString& label) const;
    bool close(const QString& label);
    // Creates a report window; returns an error text when it cannot (label taken, bad address).
    QString create(const QString& label, const QJsonObject& options);

private:
    WindowRegistry& registry_;
    QWebEngineProfile* profile_;
};

}  // namespace corvani
