#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace Murmuro {

// What one batch synthesis made.
struct PocketTtsSynthesisResult {
    // A mono 16-bit 24 kHz WAV file of `samples`, scaled to full scale.
    std::vector<std::uint8_t> audio;
    // 24 kHz audio after the optional de-essing, at its generated level:
    // `frameCount` × 1,920 values.
    std::vector<float> samples;
    // Frames over all chunks.
    int frameCount = 0;
    // The step, counted within the last chunk, at which that chunk first
    // reported end of speech; none when it never did or made no frame.
    std::optional<int> eosStep;

    bool operator==(const PocketTtsSynthesisResult&) const = default;
};

} // namespace Murmuro
