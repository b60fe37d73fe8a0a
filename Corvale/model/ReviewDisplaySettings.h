#pragma once

#include "Corvale/model/CoachingPolicy.h"
#include "Platform/Defaults.h"

#include <cstdint>

namespace Corvale {

// The bounds of a review run: how many excerpts the local prescreen keeps
// (local limit), how many of those reach the final review (candidate limit),
// and how many issue cards the result page shows (card limit). The first two
// follow the stored coaching policy; the card limit is a user setting.
class ReviewDisplaySettings {
public:
    ReviewDisplaySettings() = delete;

    static constexpr std::int64_t defaultLocalLimit = 80;
    static constexpr std::int64_t defaultCandidateLimit = 40;
    // Also the card limit when none is stored, and the largest one accepted.
    static constexpr std::int64_t defaultCardLimit = 3;
    // The largest visible-issue limit an archived review keeps.
    static constexpr std::int64_t maximumCardLimit = 8;

    static constexpr char cardLimitKey[] = "reviewVisibleCards.v1";

    // The policy's preliminary maximum held within 10...80.
    static std::int64_t localLimit(const CoachingPolicy& policy);
    // The policy's cloud maximum held within 10 and the local limit.
    static std::int64_t candidateLimit(const CoachingPolicy& policy);
    // The stored card count held within 1...3; 3 when nothing is stored.
    static std::int64_t cardLimit(const Platform::Defaults& defaults);
    // Stores the count held within 1...3.
    static void saveCardLimit(std::int64_t limit, Platform::Defaults defaults);
};

} // namespace Corvale
