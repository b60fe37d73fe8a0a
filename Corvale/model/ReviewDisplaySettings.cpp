/*
 * Works out the review-run limits from the coaching policy, and reads and writes the user's card
 * limit in Defaults. Every value is clamped to the bounds written in ReviewLimitBounds.
 */
#include "Corvale/model/ReviewDisplaySettings.h"

#include "Corvale/model/ReviewLimitBounds.h"

#include <algorithm>

namespace Corvale {

namespace {

constexpr std::int64_t minimumExcerptLimit = ReviewLimitBounds::minimumExcerptLimit;
constexpr std::int64_t maximumLocalLimit = ReviewLimitBounds::maximumLocalLimit;
constexpr std::int64_t minimumCardLimit = ReviewLimitBounds::minimumCardLimit;
// Named apart from ReviewDisplaySettings::maximumCardLimit because this bound is 3, while that one
// is 8 and bounds archived reviews.
constexpr std::int64_t maximumShownCardLimit = ReviewLimitBounds::maximumCardLimit;

} // namespace

std::int64_t ReviewDisplaySettings::localLimit(const CoachingPolicy& policy)
{
    return std::min(std::max(policy.local.maximumPreliminaryCandidates, minimumExcerptLimit), maximumLocalLimit);
}

// Example: cloud maximum 50 with preliminary maximum 30 gives min(50, 30) = 30; a cloud maximum of
// 4 is raised to 10.
std::int64_t ReviewDisplaySettings::candidateLimit(const CoachingPolicy& policy)
{
    return std::max(minimumExcerptLimit, std::min(policy.local.maximumCloudCandidates, localLimit(policy)));
}

std::int64_t ReviewDisplaySettings::cardLimit(const Platform::Defaults& defaults)
{
    // Checking for a stored object first makes a missing key give 3, rather than whatever
    // integerForKey returns for an absent key.
    if (!defaults.objectForKey(cardLimitKey)) {
        return defaultCardLimit;
    }
    return std::clamp(defaults.integerForKey(cardLimitKey), minimumCardLimit, maximumShownCardLimit);
}

void ReviewDisplaySettings::saveCardLimit(std::int64_t limit, Platform::Defaults defaults)
{
    defaults.set(std::clamp(limit, minimumCardLimit, maximumShownCardLimit), cardLimitKey);
}

} // namespace Corvale
