#pragma once

#include "Corvale/shell/MenuBarInputs.h"

#include <optional>

namespace Corvale {

// What a left click on the status item (or a primary-action row) does.
class MenuBarPrimaryAction {
public:
    enum class Kind {
        // The workday is gone.
        nothing,
        // Opens the main window on the account page: the local data belongs to
        // someone else and no capture runs.
        openAccount,
        start,
        pause,
        resume,
        openWorkday,
    };

    // Capture's own operations refuse what does not fit, so `canStart`
    // is not consulted; a running capture can always be paused, even when the
    // local data has meanwhile become inaccessible.
    static Kind of(const std::optional<MenuBarInputs>& inputs);

    // The "开始复盘…" row: opens the workday page (when the workday is
    // there) and asks to finish only when the local data is accessible.
    static bool finishAndReviewStartsFinish(const std::optional<MenuBarInputs>& inputs);
};

} // namespace Corvale
