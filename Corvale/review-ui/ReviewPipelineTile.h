#pragma once

#include "Corvale/review-ui/ProgressValueParts.h"
#include "Corvale/review-ui/ReviewPipelineStep.h"
#include "Corvale/review-ui/ReviewPipelineTileMarks.h"
#include "Corvale/shell/NamedColor.h"

#include <QString>

#include <optional>

namespace Corvale {

// One tile of the pipeline strip: a symbol over the value, over the title,
// in the step's colour as far as the marks allow.
struct ReviewPipelineTile {
    ReviewPipelineStep step = ReviewPipelineStep::allFragments;
    // The step's own symbol.
    QString symbol {};
    QString title {};
    NamedColor color = NamedColor::purple;
    // As given; shown through `valueParts()`.
    QString value {};
    ReviewPipelineTileMarks marks {};

    bool operator==(const ReviewPipelineTile&) const = default;

    // The tile of `step` showing `value` while `activeStep` is worked on.
    static ReviewPipelineTile make(
        ReviewPipelineStep step, const QString& value, std::optional<ReviewPipelineStep> activeStep);

    // A checkmark once the step is done, else the step's own symbol.
    QString shownSymbol() const;
    NamedColor symbolColor() const noexcept;
    NamedColor titleColor() const noexcept;
    ProgressValueParts valueParts() const { return ProgressValueParts::of(value); }
    // The title, "，", the value as given, then "，当前步骤" when active or
    // "，已完成" when done.
    QString accessibilityLabel() const;
};

} // namespace Corvale
