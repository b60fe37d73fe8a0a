#include "Corvale/model/ReviewDisplaySettings.h"

#include <algorithm>

namespace Corvale {

namespace {

constexpr std::int64_t minimumExcerptLimit = 10;
constexpr std::int64_t minimumCardLimit = 1;

} // namespace

std::int64_t ReviewDisplaySettings::localLimit(const CoachingPolicy& policy)
{
    return std::min(std::max(policy.local.maximumPreliminaryCandidates, minimumExcerptLimit), defaultLocalLimit);
}

std::int64_t ReviewDisplaySettings::candidateLimit(const CoachingPolicy& policy)
{
    return std::max(minimumExcerptLimit, std::min(policy.local.maximumCloudCandidates, localLimit(policy)));
}

std::int64_t ReviewDisplaySettings::cardLimit(const Platform::Defaults& defaults)
{
    if (!defaults.objectForKey(cardLimitKey)) {
        return defaultCardLimit;
    }
    return std::clamp(defaults.integerForKey(cardLimitKey), minimumCardLimit, defaultCardLimit);
}

void ReviewDisplaySettings::saveCardLimit(std::int64_t limit, Platform::Defaults defaults)
{
    defaults.set(std::clamp(limit, minimumCardLimit, defaultCardLimit), cardLimitKey);
}

} // namespace Corvale
