#pragma once
// Top-level windows by label ("main", "report-pdf", …). UI thread only.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace corvani {

class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Fails when the label is taken by an open window.
    bool add(const QString& label, QWidget* window);
    QWidget* find(const QString& label) const;
    bool close(const QString& label);

private:
    QHash<QString, QPointer<QWidget>> windows_;
};

}  // namespace corvani
