/*
 * Clears the selected flag on row-background primitives before the base style draws them, so
 * selected rows get the plain background and only the delegate's inset highlight marks them.
 */
#include "FastList/InsetRowStyle.h"

#include <QStyleOptionViewItem>

namespace fastlist {

InsetRowStyle::InsetRowStyle(const QString& key)
    : QProxyStyle(key)
{
}

void InsetRowStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (element == PE_PanelItemViewRow && item != nullptr && item->state.testFlag(State_Selected)) {
        // Copying leaves the caller's option untouched.
        QStyleOptionViewItem unselected = *item;
        unselected.state.setFlag(State_Selected, false);
        QProxyStyle::drawPrimitive(element, &unselected, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace fastlist
