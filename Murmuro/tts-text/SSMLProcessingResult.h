#pragma once

#include "Murmuro/tts-text/TtsPhoneticOverride.h"

#include <string>
#include <vector>

namespace Murmuro {

// A text with its SSML elements replaced by what is to be spoken, and one
// pronunciation per phoneme element.
struct SSMLProcessingResult {
    std::string text;
    // Ascending wordIndex.
    std::vector<TtsPhoneticOverride> phoneticOverrides;

    bool operator==(const SSMLProcessingResult&) const = default;
};

} // namespace Murmuro
