/*
 * Derives a tile's marks by comparing the order of its step with the active step's, then maps the
 * marks to the opacities and scale the strip draws.
 */
#include "Corvale/review-ui/ReviewPipelineTileMarks.h"

namespace Corvale {

ReviewPipelineTileMarks ReviewPipelineTileMarks::of(
    ReviewPipelineStep step, std::optional<ReviewPipelineStep> activeStep)
{
    // With no active step, every tile is plain.
    if (!activeStep.has_value()) {
        return {};
    }
    // With cloudReview active, allFragments and localReview are done, cloudReview is active, and
    // cards is neither.
    return ReviewPipelineTileMarks {
        .isActive = step == *activeStep,
        .isDone = step.rawValue() < activeStep->rawValue(),
    };
}

double ReviewPipelineTileMarks::backgroundOpacity() const noexcept
{
    if (isActive) {
        return 0.22;
    }
    // Active, done and plain tiles get decreasing backgrounds: 0.22, 0.12 and 0.07.
    return isDone ? 0.12 : 0.07;
}

double ReviewPipelineTileMarks::outlineOpacity() const noexcept
{
    return isActive ? 0.9 : 0.0;
}

double ReviewPipelineTileMarks::scale() const noexcept
{
    return isActive ? 1.035 : 1.0;
}

} // namespace Corvale
