#pragma once

#include "Corvale/library-ui/ProgressMetricTrend.h"
#include "Corvale/library-ui/ProgressRecommendation.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// How strongly each issue type asks to be the next practice focus over a run
// of counted reviews: every review in which a type occurs among the
// undismissed issues adds to its score, newer reviews and more relevant
// issues more; a type whose measured rate is clearly improving is damped.
class ProgressFocusScores {
public:
    // `reviews` oldest first, as the dashboard counts them; `trends` the
    // dashboard's trends of the same reviews.
    static ProgressFocusScores tally(
        const std::vector<const ReviewArchive*>& reviews, const std::vector<ProgressMetricTrend>& trends);

    // None for a type that occurs in no review.
    std::optional<double> score(IssueType type) const;
    std::int64_t occurrenceCount(IssueType type) const;

    // The highest score; among equal scores the earliest type in IssueType
    // order. None when no review has an undismissed issue.
    std::optional<ProgressRecommendation> recommendation() const;

private:
    std::array<std::optional<double>, IssueType::count> scores_ {};
    std::array<std::int64_t, IssueType::count> occurrences_ {};
    std::int64_t reviewCount_ = 0;
};

} // namespace Corvale
