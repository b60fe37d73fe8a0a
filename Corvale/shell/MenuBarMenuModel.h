#pragma once

#include "Corvale/shell/MenuBarInputs.h"
#include "Corvale/shell/MenuBarMenuItem.h"

#include <optional>
#include <vector>

namespace Corvale {

// The rows of the status item's menu, built anew for every right click.
class MenuBarMenuModel {
public:
    // No inputs means the workday is gone: only the fixed rows remain,
    // still led by their separator.
    static std::vector<MenuBarMenuItem> rows(const std::optional<MenuBarInputs>& inputs);

    // The status line, its separator and the rows of the workday state.
    static std::vector<MenuBarMenuItem> statusRows(const MenuBarInputs& inputs);
    // The rows of the workday state alone.
    static std::vector<MenuBarMenuItem> workdayRows(const MenuBarInputs& inputs);
    // The library pages, the account, the settings and quitting.
    static std::vector<MenuBarMenuItem> fixedRows();
};

} // namespace Corvale
