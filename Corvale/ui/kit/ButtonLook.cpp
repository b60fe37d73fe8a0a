/*
 * Styles push buttons through style sheets built from the look's colours: a filled prominent
 * button whose pressed, focus and disabled states derive from the tint, and a borderless link.
 * Each call replaces the button's whole style sheet.
 */
#include "Corvale/ui/kit/ButtonLook.h"

#include "Corvale/ui/kit/Look.h"

#include <QPushButton>

namespace Corvale {

void ButtonLook::prominent(QPushButton& button, const QColor& tint)
{
    // darker(120) is the tint at about 83% brightness for the pressed fill, and darker(150) is
    // about 67% for the focus border. The transparent 1-px border keeps the size unchanged when
    // focus colours it.
    button.setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid transparent;"
                       " border-radius: 6px; padding: 5px 14px; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:focus { border-color: %3; }"
                       "QPushButton:disabled { background-color: %4; color: %5; }")
            .arg(Look::css(tint), Look::css(tint.darker(120)), Look::css(tint.darker(150)),
                Look::css(Look::primary(0.1)), Look::css(Look::primary(0.35))));
}

void ButtonLook::prominent(QPushButton& button)
{
    prominent(button, Look::accent());
}

void ButtonLook::link(QPushButton& button)
{
    button.setFlat(true);
    button.setCursor(Qt::PointingHandCursor);
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }"
                                        "QPushButton:hover { text-decoration: underline; }"
                                        "QPushButton:disabled { color: %2; }")
                             .arg(Look::css(Look::accent()), Look::css(Look::primary(0.35))));
}

} // namespace Corvale
