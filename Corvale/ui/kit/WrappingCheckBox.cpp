/*
 * Pairs a bare checkbox with a wrapping plain-text label. The box sits in its own column, pushed
 * down to centre on the label's first line. An event filter on the label turns a left-button
 * release inside the label into a click on the box.
 */
#include "Corvale/ui/kit/WrappingCheckBox.h"

#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace Corvale {

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    box_ = new QCheckBox(this);
    box_->setAccessibleName(text);
    label_ = new PlainTextLabel(text, this);
    label_->setBuddy(box_);
    label_->installEventFilter(this);
    auto* boxColumn = new QVBoxLayout;
    const int lineHeight = label_->fontMetrics().height();
    // For example, a 20-point line and a 16-point box give 2 points of space; a box taller than
    // the line gets none.
    boxColumn->addSpacing(qMax(0, (lineHeight - box_->sizeHint().height()) / 2));
    boxColumn->addWidget(box_);
    boxColumn->addStretch(1);
    row->addLayout(boxColumn);
    row->addWidget(label_, 1);
}

bool WrappingCheckBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == label_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a release still inside the label counts, as with a button, and never while the box
        // is disabled.
        if (mouse->button() == Qt::LeftButton && label_->rect().contains(mouse->position().toPoint())
            && box_->isEnabled()) {
            box_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Corvale
