/*
 * Validates audio and speaker embeddings with simple threshold checks, and collects audio problems
 * as messages instead of failing.
 */
#include "Murmuro/diarization/AudioValidation.h"

#include "Murmuro/diarization/VDSPOperations.h"

#include <algorithm>
#include <cmath>

namespace Murmuro {

AudioValidationResult AudioValidation::validateAudio(std::span<const float> samples)
{
    AudioValidationResult result;
    // Assumes 16000 samples per second: 8000 samples give 0.5 s and fail the length check.
    result.durationSeconds = static_cast<float>(samples.size()) / 16000.0f;
    if (result.durationSeconds < 1.0f) {
        result.issues.emplace_back("Audio too short (minimum 1 second)");
    }
    if (samples.empty()) {
        result.issues.emplace_back("No audio data");
    }
    // Root-mean-square level; empty audio counts as 0, so it collects all three issues.
    const float rms = samples.empty()
        ? 0.0f
        : std::sqrt(VDSPOperations::sumOfSquares(samples) / static_cast<float>(samples.size()));
    if (rms < 0.01f) {
        result.issues.emplace_back("Audio too quiet or silent");
    }
    result.isValid = result.issues.empty();
    return result;
}

bool AudioValidation::validateEmbedding(std::span<const float> embedding)
{
    if (embedding.empty()) {
        return false;
    }
    if (!std::all_of(embedding.begin(), embedding.end(), [](float value) { return std::isfinite(value); })) {
        return false;
    }
    // Euclidean norm; an embedding whose norm is exactly 0.1 is rejected.
    return std::sqrt(VDSPOperations::sumOfSquares(embedding)) > 0.1f;
}

} // namespace Murmuro
