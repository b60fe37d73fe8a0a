#pragma once

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"

#include <cstdint>
#include <utility>

namespace Corvale {

// Turns the reasons given for dismissed issue cards into per-type weights of
// the coaching policy it is given, and reads them back as multipliers. No
// state of its own: each reader loads the stored policy again, so a recorded
// reaction is visible to the next reader at once.
class FeedbackStore {
public:
    explicit FeedbackStore(CoachingPolicyStore policy)
        : policy_(std::move(policy))
    {
    }

    static constexpr std::int64_t usefulStep = 10;
    static constexpr std::int64_t maximumWeight = 40;
    static constexpr std::int64_t lowerStep = 20;
    static constexpr std::int64_t minimumWeight = -50;

    // One stored policy revision: `useful` raises the importance weight by 10
    // (to at most 40); `notImportant` lowers it and `wrong` lowers the
    // accuracy weight by 20 (to at least -50). The new weight goes into the
    // local map and the cloud map of the same name. Main thread only.
    void record(IssueFeedback feedback, IssueType type);
    // The same as record(IssueFeedback::notImportant, type).
    void recordDismissal(IssueType type);

    // The local importance and accuracy weights; 0 without an entry.
    std::int64_t weight(IssueType type) const;
    std::int64_t accuracyWeight(IssueType type) const;

    // 0.5…1.4 and 0.5…1.0 (see TypeFactor).
    double importanceMultiplier(IssueType type) const;
    double accuracyMultiplier(IssueType type) const;

private:
    CoachingPolicyStore policy_;
};

} // namespace Corvale
