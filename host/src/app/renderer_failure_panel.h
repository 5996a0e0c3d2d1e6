#pragma once
// What the main window shows instead of its page when the page cannot be brought back by itself
// (its renderer keeps ending, or it keeps coming up without the host's bridge): a heading, a short
// explanation and a button that tries once more.
#include <QWidget>

class QLabel;

namespace corvani {

class RendererFailurePanel : public QWidget {
    Q_OBJECT
public:
    explicit RendererFailurePanel(QWidget* parent = nullptr);

    void setTexts(const QString& heading, const QString& explanation);

signals:
    void retryRequested();

private:
    QLabel* heading_;
    QLabel* explanation_;
};

}  // namespace corvani
