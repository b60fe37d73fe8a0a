#pragma once

#include <string>
#include <vector>

namespace Murmuro::KokoroSynthesizer {

// The style vector a chunk is synthesised with.
struct VoiceEmbeddingData {
    // The voice actually used: "af_heart" after a fallback.
    std::string voiceID {};
    // Exactly the model's reference dimension long.
    std::vector<float> vector {};
    // Euclidean norm of `vector`.
    float l2Norm = 0.0f;

    bool operator==(const VoiceEmbeddingData&) const = default;
};

} // namespace Murmuro::KokoroSynthesizer
