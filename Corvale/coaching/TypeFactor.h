#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/model/LocalScreeningRules.h"

#include <cstdint>

namespace Corvale {

// How strongly an issue type counts after the user's feedback: the product of
// the importance multiplier (1 + weight / 100 held within 0.5…1.4) and the
// accuracy multiplier (1 + weight / 100 held within 0.5…1.0), so 0.25…1.4.
// Pure arithmetic on weights already loaded; FeedbackStore reads the stored
// policy and comes here.
class TypeFactor {
public:
    TypeFactor() = delete;

    static constexpr double minimumMultiplier = 0.5;
    static constexpr double maximumImportanceMultiplier = 1.4;
    static constexpr double maximumAccuracyMultiplier = 1.0;

    static double importanceMultiplier(std::int64_t importanceWeight);
    static double accuracyMultiplier(std::int64_t accuracyWeight);
    // An issue type is no weight: without these it would convert silently.
    static double importanceMultiplier(IssueType::Case) = delete;
    static double accuracyMultiplier(IssueType::Case) = delete;

    // Both multipliers from the local maps of `rules`, multiplied in the order
    // importance × accuracy.
    static double of(const LocalScreeningRules& rules, IssueType type);
};

} // namespace Corvale
