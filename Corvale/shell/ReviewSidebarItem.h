#pragma once

#include "Corvale/coordinator/ReviewLibraryPage.h"

#include <QString>

#include <optional>

namespace Corvale {

// One row of the main window's navigation column. A click either selects a
// page (also the page already shown) or opens the Settings window.
struct ReviewSidebarItem {
    // Shown verbatim.
    QString title {};
    // A system symbol name.
    QString icon {};
    bool selected = false;
    // The page a click selects; none for the settings row.
    std::optional<ReviewLibraryPage> page {};

    bool opensSettings() const noexcept { return !page.has_value(); }

    bool operator==(const ReviewSidebarItem&) const = default;
};

} // namespace Corvale
