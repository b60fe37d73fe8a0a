#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// One chunk's speaker probabilities after the Sortformer state update:
// confirmed for the chunk core, tentative for its right context (later
// chunks take those frames again as their core). Frame-major, numSpeakers
// per frame.
struct StreamingUpdateResult {
    std::vector<float> confirmed;
    std::vector<float> tentative;
    std::int64_t numSpeakers = 4;

    std::int64_t confirmedFrameCount() const noexcept
    {
        return static_cast<std::int64_t>(confirmed.size()) / numSpeakers;
    }
    std::int64_t tentativeFrameCount() const noexcept
    {
        return static_cast<std::int64_t>(tentative.size()) / numSpeakers;
    }

    bool operator==(const StreamingUpdateResult&) const = default;
};

} // namespace Murmuro
