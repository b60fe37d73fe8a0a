/*
 * Turns feedback weights into multipliers by adding weight / 100 to 1 and clamping, then
 * multiplies the two for one issue type.
 */
#include "Corvale/coaching/TypeFactor.h"

#include <algorithm>

namespace Corvale {

double TypeFactor::importanceMultiplier(std::int64_t importanceWeight)
{
    // Weight 40 gives 1.4, 100 gives 2.0 clamped to 1.4, and -80 gives 0.2 raised to 0.5.
    return std::clamp(
        1.0 + static_cast<double>(importanceWeight) / 100.0, minimumMultiplier, maximumImportanceMultiplier);
}

double TypeFactor::accuracyMultiplier(std::int64_t accuracyWeight)
{
    // Any positive weight ends at 1.0, and -20 gives 0.8.
    return std::clamp(1.0 + static_cast<double>(accuracyWeight) / 100.0, minimumMultiplier, maximumAccuracyMultiplier);
}

double TypeFactor::of(const LocalScreeningRules& rules, IssueType type)
{
    return importanceMultiplier(weightFor(rules.importanceByType, type))
        * accuracyMultiplier(weightFor(rules.accuracyByType, type));
}

} // namespace Corvale
