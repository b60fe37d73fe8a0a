#pragma once

#include <QColor>

class QPushButton;

namespace Corvale {

// The button styles the screens name beyond the default push button.
class ButtonLook {
public:
    ButtonLook() = delete;

    // Bordered prominent: filled with `tint` (the accent unless said
    // otherwise), white text; faded while disabled.
    static void prominent(QPushButton& button, const QColor& tint);
    static void prominent(QPushButton& button);
    // A link: accent-coloured text without a border, leading-aligned,
    // underlined under the pointer.
    static void link(QPushButton& button);
};

} // namespace Corvale
