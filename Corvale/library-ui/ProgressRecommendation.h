#pragma once

#include "Corvale/model/IssueType.h"

#include <cstdint>

namespace Corvale {

// The issue type the dashboard suggests as the next practice focus.
struct ProgressRecommendation {
    IssueType type = IssueType::answerStructure;
    // Counted reviews in which the type occurs among the undismissed issues.
    std::int64_t occurrenceCount = 0;
    // All counted reviews.
    std::int64_t reviewCount = 0;

    bool operator==(const ProgressRecommendation&) const = default;
};

} // namespace Corvale
