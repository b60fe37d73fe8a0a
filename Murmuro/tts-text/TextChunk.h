#pragma once

#include <string>
#include <vector>

namespace Murmuro {

// One piece of a synthesis request that fits the model's token window.
struct TextChunk {
    // The words of the chunk that produced tokens.
    std::vector<std::string> words;
    // The words and the punctuation marks kept, in order.
    std::vector<std::string> atoms;
    // The Kokoro tokens, with a single " " token between words.
    std::vector<std::string> phonemes;
    // Filled in by synthesis; the text front end leaves them 0.
    float totalFrames = 0;
    int pauseAfterMs = 0;
    // The chunk's display text.
    std::string text;

    bool operator==(const TextChunk&) const = default;
};

} // namespace Murmuro
