#pragma once

#include "Murmuro/shared/ModelNames.h"

#include <string>
#include <vector>

namespace Murmuro {

// One chunk of a finished synthesis, with its post-processed 24 kHz audio.
struct ChunkInfo {
    int index = 0;
    std::string text {};
    int wordCount = 0;
    std::vector<std::string> words {};
    std::vector<std::string> atoms {};
    int pauseAfterMs = 0;
    int tokenCount = 0;
    std::vector<float> samples {};
    ModelNames::TTS::Variant variant = ModelNames::TTS::Variant::fifteenSecond;

    bool operator==(const ChunkInfo&) const = default;
};

} // namespace Murmuro
