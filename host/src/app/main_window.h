#pragma once
// The window labelled "main": the splash page first, then the web client.
#include <QMainWindow>

class QStackedWidget;
class QWebEngineView;

namespace corvani {

class HostPage;
class RendererFailurePanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(HostPage* page, const QUrl& start, QWidget* parent = nullptr);

    QWebEngineView* view() const { return view_; }
    HostPage* page() const { return page_; }

    // 800 × 600 centred on its screen (the size it returns to), then maximised.
    void showMaximisedFromCentre();

    // Shown, un-minimised (back to maximised when it was), raised and given the focus.
    void bringToFront();

    // The page's renderer keeps ending, or the page keeps coming up without the host's bridge: the
    // window shows the host's own explanation with a button that emits retryRequested, until
    // showPage() brings the page back.
    void showRendererFailure();
    void showBridgeFailure();
    void showPage();

signals:
    void retryRequested();

protected:
    // Closing the main window ends the program, even with a report window still open.
    void closeEvent(QCloseEvent* event) override;

private:
    QStackedWidget* stack_;
    QWebEngineView* view_;
    HostPage* page_;
    RendererFailurePanel* failure_ = nullptr;  // made when first needed

    void showFailure(const QString& heading, const QString& explanation);
};

}  // namespace corvani
