#pragma once

#include <algorithm>

namespace Corvale {

// The one place the review limits' bounds are written: what the settings
// clamp to, what the stored policy is read within and what the advanced
// settings offer. 10 <= candidate <= local <= 80 and 1 <= cards <= 3.
struct ReviewLimitBounds {
    // The fewest excerpts either excerpt limit keeps.
    static constexpr int minimumExcerptLimit = 10;
    static constexpr int maximumLocalLimit = 80;
    static constexpr int minimumCardLimit = 1;
    // Not the largest limit an archived review keeps: a review shows at most
    // three cards.
    static constexpr int maximumCardLimit = 3;

    static constexpr int clampLocalLimit(int value)
    {
        return std::clamp(value, minimumExcerptLimit, maximumLocalLimit);
    }
    // Also held at or below `localLimit`.
    static constexpr int clampCandidateLimit(int value, int localLimit)
    {
        return std::min(std::clamp(value, minimumExcerptLimit, maximumLocalLimit), localLimit);
    }
    static constexpr int clampCardLimit(int value) { return std::clamp(value, minimumCardLimit, maximumCardLimit); }
};

} // namespace Corvale
