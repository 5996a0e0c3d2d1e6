#include "app/report_window.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfDocument>
#include <QPdfView>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvani {
namespace {

constexpr int kTransferTimeoutMs = 30000;
constexpr qint64 kMaxDocumentBytes = 200 * 1024 * 1024;

}  // namespace

bool ReportWindow::isAllowedAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}

ReportWindow::ReportWindow(const QJsonObject& options)
    : network_(new QNetworkAccessManager(this)), document_(new QPdfDocument(this)), view_(new QPdfView(this)),
      message_(new QLabel(this)), stack_(new QStackedWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    message_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(message_);
    stack_->addWidget(view_);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);

    setWindowTitle(options.value("title").toString());
    resize(options.value("width").toInt(800), options.value("height").toInt(600));
    if (!options.value("resizable").toBool(true)) setFixedSize(size());
    if (!options.value("maximizable").toBool(true)) setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (options.value("center").toBool(false)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    }
    load(QUrl(options.value("url").toString()));
}

void ReportWindow::showMessage(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(message_);
}

void ReportWindow::load(const QUrl& url) {
    showMessage(QStringLiteral("报表加载中..."));
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDocumentBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            showMessage(QStringLiteral("报表加载失败: ") + reply->errorString());
            emit documentShown(false);
            return;
        }
        auto* buffer = new QBuffer(document_);
        buffer->setData(reply->readAll());
        buffer->open(QIODevice::ReadOnly);
        document_->load(buffer);
        if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() == 0) {
            showMessage(QStringLiteral("报表文件无法打开"));
            emit documentShown(false);
            return;
        }
        stack_->setCurrentWidget(view_);
        emit documentShown(true);
    });
}

}  // namespace corvani
