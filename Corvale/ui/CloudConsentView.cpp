/*
 * Shows a window-modal sheet whose only way out is the local-only button, which reports a refusal
 * of cloud processing to the coordinator and then accepts the dialog. Escape and the window's
 * close button are both swallowed, so every way of leaving passes through resolveCloudConsent.
 */
#include "Corvale/ui/CloudConsentView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/ui/Look.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

CloudConsentView::CloudConsentView(AppCoordinator& coordinator, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(QString::fromUtf8("使用云端 AI 生成复盘？"), this);
    Look::setTextStyle(*title, Look::TextStyle::title2, QFont::Bold);
    auto* text = new QLabel(QString::fromUtf8("完整的云端处理说明将在后续版本中提供。在此之前，复盘只在这台电脑上进行。"), this);
    text->setWordWrap(true);
    // Plain text keeps the strings from being read as rich text.
    for (QLabel* label : { title, text }) {
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }

    localOnly_ = new QPushButton(QString::fromUtf8("仅使用本机分析"), this);
    // Return must never answer for the user.
    localOnly_->setAutoDefault(false);
    // The coordinator is captured by reference, so it has to outlive the dialog; the answer is
    // recorded before accept() so anything reacting to the dialog finishing already sees it.
    connect(localOnly_, &QPushButton::clicked, this, [this, &coordinator] {
        coordinator.resolveCloudConsent(false);
        accept();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(localOnly_);
    layout->addLayout(buttons);
}

void CloudConsentView::keyPressEvent(QKeyEvent* event)
{
    // Without this, QDialog would treat Escape as reject() and close the sheet with no answer
    // given.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CloudConsentView::closeEvent(QCloseEvent* event)
{
    // Ignoring every close request keeps the title-bar button from dismissing the sheet; accept()
    // hides the dialog without going through closeEvent, so the button still closes it.
    event->ignore();
}

} // namespace Corvale
