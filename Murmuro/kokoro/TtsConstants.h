#pragma once

#include "Platform/text/Regex.h"

#include <array>
#include <set>
#include <string>

namespace Murmuro {

// The constants every part of the Kokoro engine reads. The string constants
// are initialised before main; do not read them from another translation
// unit's static initialiser.
struct TtsConstants {
    TtsConstants() = delete;

    static inline const std::string recommendedVoice = "af_heart";
    // Speaker ids select a voice by its index here, so the order is fixed.
    static const std::array<std::string, 54>& availableVoices();
    static constexpr int shortSentenceMergeTokenThreshold = 242;
    static constexpr double shortVariantGuardThresholdSeconds = 4.5;
    static constexpr int shortVariantGuardFrameCount = 4;
    static constexpr int audioSampleRate = 24000;
    static constexpr int kokoroFrameSamples = 600;
    // "(", ")", "[", "]", "{", "}".
    static const std::set<char>& delimiterCharacters();
    // "\s+", compiled once on first use.
    static const Platform::text::Regex& whitespacePattern();
    static inline const std::string defaultRepository = "Ondaria/kokoro-82m-coreml";
    static inline const std::string defaultModelsSubdirectory = "Models";
};

} // namespace Murmuro
