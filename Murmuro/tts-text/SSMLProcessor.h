#pragma once

#include "Murmuro/tts-text/SSMLProcessingResult.h"
#include "Murmuro/tts-text/TtsPhoneticOverride.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// Replaces the SSML phoneme, sub and say-as elements of a text by what is to
// be spoken, and gives each phoneme element's pronunciation as an override
// for its word. Never fails: what is not a complete element stays as written.
class SSMLProcessor {
public:
    static SSMLProcessingResult process(const std::string& text);

    // process() over UTF-16 text, with where each override's content begins
    // in the returned text, for a caller that rewrites the text further.
    struct LocatedResult {
        std::u16string text;
        // Ascending wordIndex.
        std::vector<TtsPhoneticOverride> phoneticOverrides;
        // UTF-16 offsets of where each override's content begins and ends,
        // in the same order.
        std::vector<std::int32_t> contentStarts;
        std::vector<std::int32_t> contentEnds;
    };
    static LocatedResult processLocated(std::u16string_view text);

private:
    // Words completed before each index (UTF-16 offset), in one pass over the
    // text: a word still open at an index is not counted, and a lone
    // combining mark ends a word.
    static std::vector<std::int64_t> countWordsBeforeIndexes(
        std::u16string_view text, const std::vector<std::int32_t>& indexes);
    static std::vector<std::string> tokenizePhonemes(const std::string& ph);
};

} // namespace Murmuro
