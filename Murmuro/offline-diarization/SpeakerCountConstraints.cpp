/*
 * Turns a caller's optional exact, minimum and maximum speaker counts into one consistent pair of
 * bounds, with a warning when the minimum has to come down and a debug line with the result.
 */
#include "Murmuro/offline-diarization/SpeakerCountConstraints.h"

#include "Murmuro/shared/AppLogger.h"

#include <algorithm>
#include <string>

namespace Murmuro {

namespace {

const AppLogger& constraintsLogger()
{
    static const AppLogger instance("SpeakerCountConstraints");
    return instance;
}

} // namespace

SpeakerCountConstraints SpeakerCountConstraints::resolve(std::int64_t numEmbeddings,
    std::optional<std::int64_t> numSpeakers, std::optional<std::int64_t> minSpeakers,
    std::optional<std::int64_t> maxSpeakers)
{
    const auto clamp
        = [numEmbeddings](std::int64_t x) { return std::max<std::int64_t>(std::min(x, numEmbeddings), 1); };
    // An exact count sets both bounds, and unset bounds default to 1 and numEmbeddings. For
    // example, 10 embeddings with min 4 and no max give lo 4, hi 10. With 0 embeddings, min(x, 0)
    // then max(…, 1) gives 1 for every input.
    std::int64_t lo = clamp(numSpeakers.value_or(minSpeakers.value_or(1)));
    const std::int64_t hi = clamp(numSpeakers.value_or(maxSpeakers.value_or(numEmbeddings)));
    if (lo > hi) {
        constraintsLogger().warning("minSpeakers (" + std::to_string(lo) + ") > maxSpeakers (" + std::to_string(hi)
            + "); clamping minSpeakers to " + std::to_string(hi));
        lo = hi;
    }
    // The exact count appears whenever the bounds meet, including when only min and max were given
    // and they happen to be equal.
    const std::optional<std::int64_t> exact = lo == hi ? std::optional(lo) : std::nullopt;
    constraintsLogger().debug(
        "Resolved constraints: numSpeakers=" + (exact ? std::to_string(*exact) : std::string("nil"))
        + ", min=" + std::to_string(lo) + ", max=" + std::to_string(hi));
    return { exact, lo, hi };
}

} // namespace Murmuro
