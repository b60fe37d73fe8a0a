/*
 * Takes a snapshot of a ReviewRun for the processing page. The stage, progress text, counts and
 * item lists come from the run's own review accessors, the three limits from its settings, the
 * issue count from the size of its library's daily review, and the cloud flag from its outcomes'
 * backend review. The result is a plain value, so the page reads the run only through it.
 */
#include "Corvale/review-ui/ReviewProcessingFields.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/ReviewSettings.h"

namespace Corvale {

ReviewProcessingFields ReviewProcessingFields::of(const ReviewRun& run)
{
    // Designated initializers must follow the struct's declaration order. The daily review's size
    // is cast to qsizetype to match its field.
    return ReviewProcessingFields {
        .stage = run.reviewStage(),
        .progressText = run.reviewProgressText(),
        .selectedTurnCount = run.reviewSelectedTurnCount(),
        .ruleScannedCount = run.reviewRuleScannedCount(),
        .localReviewedCount = run.reviewLocalReviewedCount(),
        .localTotalCount = run.reviewLocalTotalCount(),
        .localLimit = run.settings().reviewLocalLimit(),
        .preliminaryCount = run.reviewPreliminaryCount(),
        .preliminaryResolved = run.reviewPreliminaryResolved(),
        .candidateScannedCount = run.reviewCandidateScannedCount(),
        .candidateSelectionTotal = run.reviewCandidateSelectionTotal(),
        .candidateCount = run.reviewCandidateCount(),
        .candidateResolved = run.reviewCandidateResolved(),
        .effectiveCandidateLimit = run.settings().effectiveReviewCandidateLimit(),
        .cardsResolved = run.reviewCardsResolved(),
        .cardLimit = run.settings().reviewCardLimit(),
        .dailyReviewCount = static_cast<qsizetype>(run.library().dailyReview().size()),
        .previewItems = run.reviewPreviewItems(),
        .recentItems = run.reviewRecentItems(),
        .backendConfigured = run.outcomes().backendReview().configured(),
    };
}

} // namespace Corvale
