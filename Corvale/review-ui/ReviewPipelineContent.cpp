/*
 * Assembles the four pipeline tiles in step order and the three arrow labels. Every tile is given
 * the same active step, so their marks agree.
 */
#include "Corvale/review-ui/ReviewPipelineContent.h"

namespace Corvale {

ReviewPipelineContent ReviewPipelineContent::make(const QString& allValue, const QString& localValue,
    const QString& cloudValue, const QString& cardValue, std::optional<ReviewPipelineStep> activeStep)
{
    // The tile order must match allCases, and arrowLabels[i] sits between tiles i and i + 1.
    return ReviewPipelineContent {
        .tiles = { {
            ReviewPipelineTile::make(ReviewPipelineStep::allFragments, allValue, activeStep),
            ReviewPipelineTile::make(ReviewPipelineStep::localReview, localValue, activeStep),
            ReviewPipelineTile::make(ReviewPipelineStep::cloudReview, cloudValue, activeStep),
            ReviewPipelineTile::make(ReviewPipelineStep::cards, cardValue, activeStep),
        } },
        .arrowLabels = { QString::fromUtf8("检查"), QString::fromUtf8("精选"), QStringLiteral("AI 分析") },
    };
}

QString ReviewPipelineContent::arrowSymbol()
{
    return QStringLiteral("arrow.right");
}

} // namespace Corvale
