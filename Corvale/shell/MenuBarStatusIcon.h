#pragma once

#include "Corvale/shell/MenuBarInputs.h"

#include <QString>

#include <optional>

namespace Corvale {

// The status item's button: a template image of a system symbol, its
// accessibility description and the tooltip.
struct MenuBarStatusIcon {
    QString symbolName {};
    QString accessibilityDescription {};
    QString toolTip {};

    bool operator==(const MenuBarStatusIcon&) const = default;

    // None when the workday is gone: the button keeps what it shows.
    static std::optional<MenuBarStatusIcon> from(const std::optional<MenuBarInputs>& inputs);
    static QString accessibilityDescriptionFor(WorkdayState state);
};

} // namespace Corvale
