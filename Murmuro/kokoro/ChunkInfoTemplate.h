#pragma once

#include "Murmuro/shared/ModelNames.h"

#include <string>
#include <vector>

namespace Murmuro {

// Everything known about a chunk before it is synthesised.
struct ChunkInfoTemplate {
    int index = 0;
    std::string text {};
    int wordCount = 0;
    std::vector<std::string> words {};
    std::vector<std::string> atoms {};
    int pauseAfterMs = 0;
    int tokenCount = 0;
    ModelNames::TTS::Variant variant = ModelNames::TTS::Variant::fifteenSecond;
    // The input length the chosen model expects.
    int targetTokens = 0;

    bool operator==(const ChunkInfoTemplate&) const = default;
};

} // namespace Murmuro
