/*
 * Sets up a frameless scroll area around a transparent content widget with a vertical layout. It
 * attaches a ScrollGutter that keeps the content's right margin.
 */
#include "Corvale/ui/kit/ScrollStack.h"

#include "Corvale/ui/kit/ScrollGutter.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvale {

QVBoxLayout* ScrollStack::install(QScrollArea& area, int spacing, Qt::ScrollBarPolicy horizontal)
{
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(horizontal);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.viewport()->setAutoFillBackground(false);

    auto* content = new QWidget(&area);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    area.setWidget(content);
    // Not kept here: the gutter's parent is the area, which owns it and keeps it alive.
    new ScrollGutter(area, barClearance);
    return stack;
}

} // namespace Corvale
