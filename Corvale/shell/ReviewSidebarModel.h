#pragma once

#include "Corvale/coordinator/ReviewLibraryPage.h"
#include "Corvale/coordinator/WorkdayState.h"
#include "Corvale/shell/ReviewSidebarItem.h"

#include <QString>

#include <vector>

namespace Corvale {

// The navigation column's rules: its rows for the page on screen. It keeps no
// state; the column is rebuilt whenever the page changes.
class ReviewSidebarModel {
public:
    // The column title, looked up as a localizable key (the rows are not).
    static QString title();

    // The column stands beside the content whenever the first-run setup is done.
    static bool isShown(WorkdayState workdayState) noexcept;

    // The library page rows, top of the column, in display order.
    static std::vector<ReviewSidebarItem> pageItems(const ReviewLibraryPage& page);

    // The account and settings rows below the divider. Settings is never lit,
    // even while its window is open.
    static std::vector<ReviewSidebarItem> bottomItems(const ReviewLibraryPage& page);

    // The page after a click on `item`: its page, or `current` for the
    // settings row, which only opens the Settings window.
    static ReviewLibraryPage pageAfterClick(const ReviewSidebarItem& item, const ReviewLibraryPage& current);
};

} // namespace Corvale
