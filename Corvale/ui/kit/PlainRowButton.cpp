/*
 * A button whose face is whatever widgets are put into its row layout. Its size hints come from
 * that layout, and it paints only a focus frame. Each widget child is made transparent to the
 * mouse as it is added, so clicks land on the button itself.
 */
#include "Corvale/ui/kit/PlainRowButton.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace Corvale {

PlainRowButton::PlainRowButton(QWidget* parent)
    : QAbstractButton(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click does not take focus.
    setFocusPolicy(Qt::TabFocus);
}

QSize PlainRowButton::sizeHint() const
{
    return row_->sizeHint();
}

QSize PlainRowButton::minimumSizeHint() const
{
    return row_->minimumSize();
}

void PlainRowButton::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void PlainRowButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

} // namespace Corvale
