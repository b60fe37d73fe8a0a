/*
 * Lists the steps in their run order and maps raw numbers back to steps by searching that list.
 */
#include "Corvale/review-ui/ReviewPipelineStep.h"

namespace Corvale {

const std::array<ReviewPipelineStep, 4>& ReviewPipelineStep::allCases()
{
    static const std::array<ReviewPipelineStep, 4> cases {
        ReviewPipelineStep::allFragments,
        ReviewPipelineStep::localReview,
        ReviewPipelineStep::cloudReview,
        ReviewPipelineStep::cards,
    };
    return cases;
}

std::optional<ReviewPipelineStep> ReviewPipelineStep::fromRawValue(std::int64_t rawValue)
{
    // A linear search over the four cases. Any other value matches none, including one too large
    // for int, because rawValue is compared as int64.
    for (const ReviewPipelineStep step : allCases()) {
        if (step.rawValue() == rawValue) {
            return step;
        }
    }
    return std::nullopt;
}

} // namespace Corvale
