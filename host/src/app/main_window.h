#pragma once
// The window labelled "main": the splash page first, then the web client.
#include <QMainWindow>

class QWebEngineView;

namespace corvani {

class HostPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(HostPage* page, const QUrl& start, QWidget* parent = nullptr);

    QWebEngineView* view() const { return view_; }
    HostPage* page() const { return page_; }

    // 800 × 600 centred on its screen (the size it returns to), then maximised.
    void showMaximisedFromCentre();

protected:
    // Closing the main window ends the program, even with a report window still open.
    void closeEvent(QCloseEvent* event) override;

private:
    QWebEngineView* view_;
    HostPage* page_;
};

}  // namespace corvani
