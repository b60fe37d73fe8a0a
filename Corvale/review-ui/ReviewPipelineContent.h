#pragma once

#include "Corvale/review-ui/ReviewPipelineStep.h"
#include "Corvale/review-ui/ReviewPipelineTile.h"

#include <QString>

#include <array>
#include <optional>

namespace Corvale {

// The pipeline strip: four tiles, left to right in step order, joined by
// three labelled arrows (the label between tile i and tile i + 1 is
// `arrowLabels[i]`). The review processing page marks the running step; the
// settings preview marks none.
struct ReviewPipelineContent {
    std::array<ReviewPipelineTile, 4> tiles {};
    std::array<QString, 3> arrowLabels {};

    bool operator==(const ReviewPipelineContent&) const = default;

    static ReviewPipelineContent make(const QString& allValue, const QString& localValue, const QString& cloudValue,
        const QString& cardValue, std::optional<ReviewPipelineStep> activeStep);

    // The symbol of every arrow.
    static QString arrowSymbol();
};

} // namespace Corvale
