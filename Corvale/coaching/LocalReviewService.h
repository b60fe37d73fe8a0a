#pragma once

#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/model/CoachingIssue.h"

#include <vector>

namespace Corvale {

// The template reviewer: coaching issues without any language model, for a
// review that stays on this computer. Up to four fixed Chinese templates,
// each filled with the redacted words of the candidate whose metrics call
// for it.
class LocalReviewService {
public:
    LocalReviewService() = delete;

    // At most one issue per type and four in all, ordered by relevance
    // weighted with the user's feedback (`feedback`), highest first; ties
    // keep the templates' own order. Every issue gets a fresh id. Reads the
    // stored policy through `feedback` and writes nothing; main thread.
    static std::vector<CoachingIssue> generate(
        const std::vector<CandidateMoment>& candidates, const FeedbackStore& feedback);
};

} // namespace Corvale
