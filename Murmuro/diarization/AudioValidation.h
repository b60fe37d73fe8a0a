#pragma once

#include "Murmuro/diarization/AudioValidationResult.h"

#include <span>

namespace Murmuro {

// Checks on audio before diarization and on embeddings before attribution.
// Pure; never fails.
struct AudioValidation {
    // Length (at least 1 s at 16 kHz, whatever the audio's real rate),
    // presence and loudness (a root-mean-square level of at least 0.01).
    static AudioValidationResult validateAudio(std::span<const float> samples);

    // Non-empty, every value finite, and a Euclidean norm strictly above 0.1.
    static bool validateEmbedding(std::span<const float> embedding);
};

} // namespace Murmuro
