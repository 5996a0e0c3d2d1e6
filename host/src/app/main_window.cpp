#include "app/main_window.h"

#include "app/host_page.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

namespace corvani {

MainWindow::MainWindow(HostPage* page, const QUrl& start, QWidget* parent)
    : QMainWindow(parent), view_(new QWebEngineView(this)), page_(page) {
    setWindowTitle(QStringLiteral("启动中"));
    page_->setParent(view_);
    view_->setPage(page_);
    // Files dropped onto the window are the host's business, never the page's.
    view_->setAcceptDrops(false);
    setCentralWidget(view_);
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

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace corvani
