#pragma once

#include "Corvale/review-ui/ReviewPipelineStep.h"

#include <optional>

namespace Corvale {

// Whether a tile of the pipeline strip is the step being worked on or one
// already passed, and how each mark shows. At most one tile is active, and
// every tile before it is done; with no active step, none is either.
struct ReviewPipelineTileMarks {
    bool isActive = false;
    bool isDone = false;

    bool operator==(const ReviewPipelineTileMarks&) const = default;

    static ReviewPipelineTileMarks of(ReviewPipelineStep step, std::optional<ReviewPipelineStep> activeStep);

    // The tile's colour tints the symbol when active or done, the title only
    // when active; otherwise both are secondary.
    bool tintsSymbol() const noexcept { return isActive || isDone; }
    bool tintsTitle() const noexcept { return isActive; }
    // Of the tile's colour behind it.
    double backgroundOpacity() const noexcept;
    // Of the tile's colour in its 2-point outline; 0 draws no outline.
    double outlineOpacity() const noexcept;
    // About the tile's centre.
    double scale() const noexcept;
};

} // namespace Corvale
