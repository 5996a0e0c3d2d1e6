#include "app/renderer_failure_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvani {

RendererFailurePanel::RendererFailurePanel(QWidget* parent)
    : QWidget(parent), heading_(new QLabel(this)), explanation_(new QLabel(this)) {
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    heading_->setAlignment(Qt::AlignCenter);
    explanation_->setAlignment(Qt::AlignCenter);
    explanation_->setWordWrap(true);

    auto* retry = new QPushButton(QStringLiteral("重新加载"), this);
    retry->setDefault(true);
    connect(retry, &QPushButton::clicked, this, &RendererFailurePanel::retryRequested);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(heading_);
    layout->addSpacing(16);
    layout->addWidget(explanation_);
    layout->addSpacing(24);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

void RendererFailurePanel::setTexts(const QString& heading, const QString& explanation) {
    heading_->setText(heading);
    explanation_->setText(explanation);
}

}  // namespace corvani
