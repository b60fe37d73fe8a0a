#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingStage.h"
#include "Corvale/coaching/ReviewProcessingTrailItem.h"

#include <QList>
#include <QString>

namespace Corvale {

class ReviewRun;

// What the review processing page reads of the run, taken at one
// moment. The lists are Qt's implicitly shared ones, so a copy is cheap.
struct ReviewProcessingFields {
    ReviewProcessingStage stage = ReviewProcessingStage::finalizingTranscript;
    QString progressText {};
    int selectedTurnCount = 0;
    int ruleScannedCount = 0;
    int localReviewedCount = 0;
    int localTotalCount = 0;
    int localLimit = 0;
    int preliminaryCount = 0;
    bool preliminaryResolved = false;
    int candidateScannedCount = 0;
    int candidateSelectionTotal = 0;
    int candidateCount = 0;
    bool candidateResolved = false;
    int effectiveCandidateLimit = 0;
    bool cardsResolved = false;
    int cardLimit = 0;
    // The number of issues of the current review.
    qsizetype dailyReviewCount = 0;
    QList<ReviewProcessingItem> previewItems {};
    QList<ReviewProcessingTrailItem> recentItems {};
    // The cloud review runs through the Corvale backend.
    bool backendConfigured = false;

    bool operator==(const ReviewProcessingFields&) const = default;

    static ReviewProcessingFields of(const ReviewRun& run);
};

} // namespace Corvale
