#pragma once

#include "Murmuro/tts-text/TtsPhoneticOverride.h"

#include <string>
#include <vector>

namespace Murmuro {

// The rewritten text of one synthesis request and the per-word pronunciations
// that travel with it to the chunker.
struct TtsPreprocessingResult {
    std::string text;
    // Ascending wordIndex; at equal index an SSML pronunciation comes before
    // an inline one.
    std::vector<TtsPhoneticOverride> phoneticOverrides;

    bool operator==(const TtsPreprocessingResult&) const = default;
};

} // namespace Murmuro
