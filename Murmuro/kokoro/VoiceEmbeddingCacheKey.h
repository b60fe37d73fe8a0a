#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Murmuro::KokoroSynthesizer {

// A chosen style vector's key: the voice and the token count it was asked
// for (not the table row it came from).
struct VoiceEmbeddingCacheKey {
    std::string voiceID {};
    int phonemeCount = 0;

    bool operator==(const VoiceEmbeddingCacheKey&) const = default;
};

} // namespace Murmuro::KokoroSynthesizer

template <> struct std::hash<Murmuro::KokoroSynthesizer::VoiceEmbeddingCacheKey> {
    std::size_t operator()(const Murmuro::KokoroSynthesizer::VoiceEmbeddingCacheKey& key) const noexcept
    {
        const std::size_t seed = std::hash<std::string> {}(key.voiceID);
        return seed ^ (std::hash<int> {}(key.phonemeCount) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
