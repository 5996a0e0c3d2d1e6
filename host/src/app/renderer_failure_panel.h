#pragma once
// What the main window shows instead of its page when the page's renderer keeps ending: a short
// explanation and a button that tries once more.
#include <QWidget>

namespace corvani {

class RendererFailurePanel : public QWidget {
    Q_OBJECT
public:
    explicit RendererFailurePanel(QWidget* parent = nullptr);

signals:
    void retryRequested();
};

}  // namespace corvani
