#pragma once

namespace Corvale {

// The status item's actions, one per action message a menu row can send.
enum class MenuBarAction {
    // A row without action (the status line).
    none,
    runPrimaryAction,
    openWorkday,
    openHistory,
    openProgress,
    openHighlights,
    openSearch,
    openAccount,
    finishAndReview,
    openSettings,
    quit,
};

} // namespace Corvale
