/*
 * Treats a zero or negative style animation duration as reduced motion; with no style, motion is
 * not reduced.
 */
#include "Corvale/ui/kit/ReduceMotion.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace Corvale {

bool ReduceMotion::systemSetting(const QWidget* widget)
{
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    if (style == nullptr) {
        return false;
    }
    return style->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, widget) <= 0;
}

} // namespace Corvale
