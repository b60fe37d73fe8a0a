#pragma once

#include <vector>

namespace Murmuro {

// What one chunk's inference produced.
struct ChunkSynthesisResult {
    int index = 0;
    std::vector<float> samples {};
    // Seconds.
    double predictionTime = 0.0;

    bool operator==(const ChunkSynthesisResult&) const = default;
};

} // namespace Murmuro
