#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Murmuro {

// One pronunciation for one word of a synthesis request, carried from text
// preprocessing to chunk building. Two alternative cuttings of the same
// phoneme string travel with it; word resolution decides which one is used.
struct TtsPhoneticOverride {
    // Zero-based position of the word among the word atoms of the final text.
    std::int64_t wordIndex = 0;
    // The phoneme string cut at whitespace.
    std::vector<std::string> tokens;
    // The phoneme string cut into single Unicode scalars.
    std::vector<std::string> scalarTokens;
    // The phoneme string as written (an inline span's trimmed).
    std::string raw;
    // The word as it stands in the final text.
    std::string word;
    // How many word atoms of the final text the pronunciation stands for,
    // from `wordIndex` on: more than one when it was written for several
    // words ("New York") or for a number spelled out in several ("25").
    std::int64_t wordCount = 1;

    bool operator==(const TtsPhoneticOverride&) const = default;
};

} // namespace Murmuro
