#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/shell/NamedColor.h"

#include <QString>

namespace Corvale {

// One button of the next-focus picker. A click hands `type` to the page,
// also when it is the chosen one already.
struct NextFocusChoice {
    IssueType type = IssueType::answerStructure;
    // The type's user-facing name.
    QString title {};
    QString symbol {};
    bool isSelected = false;
    // The button's tint: the accent for the chosen type, else secondary.
    NamedColor tint = NamedColor::secondary;

    bool operator==(const NextFocusChoice&) const = default;
};

} // namespace Corvale
