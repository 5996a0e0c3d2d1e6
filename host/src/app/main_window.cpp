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
    showFailure(QStringLiteral("页面多次意外关闭"),
                QStringLiteral("显示页面的进程在一分钟内多次意外结束，程序已停止自动重新加载。\n"
                               "请点击“重新加载”再试一次；如果问题仍然出现，请关闭程序后重新启动，或联系管理员。"));
}

void MainWindow::showBridgeFailure() {
    // Drafts live in this program's memory only: closing it would lose them, so the advice is to
    // try again first.
    showFailure(QStringLiteral("页面无法连接到程序"),
                QStringLiteral("页面重新加载了多次，仍未能与程序建立连接，未保存的草稿暂时无法取回。\n"
                               "草稿仍保留在程序中，关闭程序会丢失这些草稿。请点击“重新加载”再试一次；"
                               "如果问题仍然出现，请联系管理员。"));
}

void MainWindow::showFailure(const QString& heading, const QString& explanation) {
    if (!failure_) {
        failure_ = new RendererFailurePanel(stack_);
        connect(failure_, &RendererFailurePanel::retryRequested, this, &MainWindow::retryRequested);
        stack_->addWidget(failure_);
    }
    failure_->setTexts(heading, explanation);
    stack_->setCurrentWidget(failure_);
}

void MainWindow::showPage() { stack_->setCurrentWidget(view_); }

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace corvani
