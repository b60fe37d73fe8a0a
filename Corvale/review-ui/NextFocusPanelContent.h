#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/review-ui/NextFocusChoice.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// What the next-focus picker shows: its heading, its explanation and one
// choice per option, in the options' order, all on one row.
struct NextFocusPanelContent {
    QString title {};
    QString explanation {};
    std::vector<NextFocusChoice> choices {};

    bool operator==(const NextFocusPanelContent&) const = default;

    // A choice is marked only when `selected` is set and equals its type; a
    // `selected` that is not among the options marks none.
    static NextFocusPanelContent make(const std::vector<IssueType>& options, std::optional<IssueType> selected);
};

} // namespace Corvale
