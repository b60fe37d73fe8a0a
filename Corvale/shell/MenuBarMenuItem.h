#pragma once

#include "Corvale/shell/MenuBarAction.h"

#include <QString>

namespace Corvale {

// One row of the status item's menu: a separator, or a titled row with an
// optional system symbol and action.
struct MenuBarMenuItem {
    bool isSeparator = false;
    QString title {};
    // Empty for the status line and separators.
    QString symbol {};
    MenuBarAction action = MenuBarAction::none;
    bool enabled = true;

    bool operator==(const MenuBarMenuItem&) const = default;

    static MenuBarMenuItem separator() { return { .isSeparator = true }; }
};

} // namespace Corvale
