#include "Corvale/review-ui/ReviewProcessingFields.h"

#include "Corvale/coordinator/AppCoordinator.h"

namespace Corvale {

ReviewProcessingFields ReviewProcessingFields::of(const AppCoordinator& coordinator)
{
    return ReviewProcessingFields {
        .stage = coordinator.reviewStage(),
        .progressText = coordinator.reviewProgressText(),
        .selectedTurnCount = coordinator.reviewSelectedTurnCount(),
        .ruleScannedCount = coordinator.reviewRuleScannedCount(),
        .localReviewedCount = coordinator.reviewLocalReviewedCount(),
        .localTotalCount = coordinator.reviewLocalTotalCount(),
        .localLimit = coordinator.reviewLocalLimit(),
        .preliminaryCount = coordinator.reviewPreliminaryCount(),
        .preliminaryResolved = coordinator.reviewPreliminaryResolved(),
        .candidateScannedCount = coordinator.reviewCandidateScannedCount(),
        .candidateSelectionTotal = coordinator.reviewCandidateSelectionTotal(),
        .candidateCount = coordinator.reviewCandidateCount(),
        .candidateResolved = coordinator.reviewCandidateResolved(),
        .effectiveCandidateLimit = coordinator.effectiveReviewCandidateLimit(),
        .cardsResolved = coordinator.reviewCardsResolved(),
        .cardLimit = coordinator.reviewCardLimit(),
        .dailyReviewCount = static_cast<qsizetype>(coordinator.dailyReview().size()),
        .previewItems = coordinator.reviewPreviewItems(),
        .recentItems = coordinator.reviewRecentItems(),
        .backendConfigured = coordinator.backendReview().configured(),
    };
}

} // namespace Corvale
