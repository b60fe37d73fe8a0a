#pragma once

#include "Corvale/model/IssueType.h"

#include <optional>
#include <vector>

namespace Corvale {

// What a page hands its next-focus picker: the types offered, in order, and
// the one chosen, if any.
struct NextFocusPanelFields {
    std::vector<IssueType> options {};
    std::optional<IssueType> selected {};

    bool operator==(const NextFocusPanelFields&) const = default;
};

} // namespace Corvale
