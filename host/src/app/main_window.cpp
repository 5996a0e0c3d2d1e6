#include "app/main_window.h"

#include "app/host_page.h"
#include "app/renderer_failure_panel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QWebEngineView>

namespace corvani {

MainWindow::MainWindow(HostPage* page, const QUrl& start, QWidget* parent)
    : QMainWindow(parent), stack_(new QStackedWidget(this)), view_(new QWebEngineView(stack_)), page_(page) {
    setWindowTitle(QStringLiteral("启动中"));
    page_->setParent(view_);
    view_->setPage(page_);
    // Files dropped onto the window are the host's business, never the page's.
    view_->setAcceptDrops(false);
    stack_->addWidget(view_);
    setCentralWidget(stack_);
    view_->setUrl(start);
}

void MainWindow::showMaximisedFromCentre() {
    resize(800, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::center() rounds down on even sizes: centre from the edges instead.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    showMaximized();
}

void MainWindow::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::showRendererFailure() {
    if (!failure_) {
        failure_ = new RendererFailurePanel(stack_);
        connect(failure_, &RendererFailurePanel::retryRequested, this, &MainWindow::retryRequested);
        stack_->addWidget(failure_);
    }
    stack_->setCurrentWidget(failure_);
}

void MainWindow::showPage() { stack_->setCurrentWidget(view_); }

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace corvani
