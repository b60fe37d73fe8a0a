#pragma once

#include <vector>

namespace Murmuro {

// What one call of the end-of-utterance decoder emitted.
struct DecodeResult {
    // Text tokens only (neither blank nor end of utterance), in order.
    std::vector<int> tokenIds;
    // Whether the joint network chose the end-of-utterance token.
    bool eouDetected = false;

    bool operator==(const DecodeResult&) const = default;
};

} // namespace Murmuro
