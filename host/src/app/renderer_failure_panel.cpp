#include "app/renderer_failure_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvani {

RendererFailurePanel::RendererFailurePanel(QWidget* parent) : QWidget(parent) {
    auto* heading = new QLabel(QStringLiteral("页面多次意外关闭"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);

    auto* explanation = new QLabel(
        QStringLiteral("显示页面的进程在一分钟内多次意外结束，程序已停止自动重新加载。\n"
                       "请点击“重新加载”再试一次；如果问题仍然出现，请关闭程序后重新启动，或联系管理员。"),
        this);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);

    auto* retry = new QPushButton(QStringLiteral("重新加载"), this);
    retry->setDefault(true);
    connect(retry, &QPushButton::clicked, this, &RendererFailurePanel::retryRequested);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(heading);
    layout->addSpacing(16);
    layout->addWidget(explanation);
    layout->addSpacing(24);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

}  // namespace corvani
