#pragma once

#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Platform/Clock.h"

#include <cstdint>

namespace Corvale {

// Turns the reasons given for dismissed issue cards into per-type weights of
// the coaching policy in AppDataScope::defaults(), and reads them back as
// multipliers. No state of its own: each reader loads the stored policy again,
// so a recorded reaction is visible to the next reader at once.
class FeedbackStore {
public:
    FeedbackStore() = delete;

    static constexpr std::int64_t usefulStep = 10;
    static constexpr std::int64_t maximumWeight = 40;
    static constexpr std::int64_t lowerStep = 20;
    static constexpr std::int64_t minimumWeight = -50;

    // One stored policy revision: `useful` raises the importance weight by 10
    // (to at most 40); `notImportant` lowers it and `wrong` lowers the
    // accuracy weight by 20 (to at least -50). The new weight goes into the
    // local map and the cloud map of the same name. Main thread only.
    static void record(IssueFeedback feedback, IssueType type,
        const Platform::Clock& clock = Platform::SystemClock::shared());
    // The same as record(IssueFeedback::notImportant, type).
    static void recordDismissal(IssueType type, const Platform::Clock& clock = Platform::SystemClock::shared());

    // The local importance and accuracy weights; 0 without an entry.
    static std::int64_t weight(IssueType type);
    static std::int64_t accuracyWeight(IssueType type);

    // 0.5…1.4 and 0.5…1.0 (see TypeFactor).
    static double importanceMultiplier(IssueType type);
    static double accuracyMultiplier(IssueType type);
};

} // namespace Corvale
