#pragma once
// Window operations of page scripts: look up, close and create windows by label.
#include "app/report_window.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>

class QWebEngineProfile;

namespace corvani {

class WindowRegistry;

class WindowFactory {
public:
    // `reportProfile` gives the profile of report windows (made when the first one opens).
    WindowFactory(WindowRegistry& registry, std::function<QWebEngineProfile*()> reportProfile,
                  ReportWindow::Settings reportSettings);

    bool exists(const QString& label) const;
    bool close(const QString& label);
    // Creates a report window; returns an error text when it cannot (label taken, address not
    // below the download base).
    QString create(const QString& label, const QJsonObject& options);

private:
    WindowRegistry& registry_;
    std::function<QWebEngineProfile*()> reportProfile_;
    ReportWindow::Settings reportSettings_;
};

}  // namespace corvani
