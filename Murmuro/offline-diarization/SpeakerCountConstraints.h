#pragma once

#include <cstdint>
#include <optional>

namespace Murmuro {

// Consistent speaker-count bounds from the optional exact count, minimum and
// maximum a caller asked for.
struct SpeakerCountConstraints {
    // Present exactly when the bounds are equal.
    std::optional<std::int64_t> numSpeakers;
    // 1 ≤ minSpeakers ≤ maxSpeakers ≤ max(numEmbeddings, 1).
    std::int64_t minSpeakers = 1;
    std::int64_t maxSpeakers = 1;

    bool operator==(const SpeakerCountConstraints&) const = default;

    // An exact count wins over the bounds; bounds are clamped to
    // [1, numEmbeddings] (to 1 without embeddings), and a minimum above the
    // maximum is lowered to it with a warning.
    static SpeakerCountConstraints resolve(std::int64_t numEmbeddings, std::optional<std::int64_t> numSpeakers,
        std::optional<std::int64_t> minSpeakers, std::optional<std::int64_t> maxSpeakers);
};

} // namespace Murmuro
