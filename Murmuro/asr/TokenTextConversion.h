#pragma once

#include "Murmuro/shared/TokenTiming.h"

#include <map>
#include <string>
#include <vector>

namespace Murmuro {

// Token ids to transcript text and token timings, through a vocabulary of
// token texts in which "▁" (U+2581) marks the start of a word. Pure functions
// of their arguments; the recogniser's operations of the same names pass its
// vocabulary.
//
// Frame indices are encoder frames counted from the start of the transcribed
// audio; one frame is 0.08 s whatever the sample rate.
struct TokenTextConversion {
    using Vocabulary = std::map<int, std::string>;

    struct Result {
        std::string text;
        std::vector<TokenTiming> timings;

        bool operator==(const Result&) const = default;
    };

    // The text of the ids (word marks as spaces, trimmed of spaces and tabs)
    // and, for each id that yields text and has a timing at its own position
    // in `timings`, that timing relabelled with the id's text. Ids the
    // vocabulary lacks, or whose text is empty, are left out with their timing.
    static Result convertTokensWithExistingTimings(
        const Vocabulary& vocabulary, const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings);

    // One timing per token, ordered by frame (stable). Empty unless
    // `timestamps` and `confidences` have one entry per id. Durations are in
    // frames; an empty list means none are known. A token the vocabulary lacks
    // is named "token_<id>".
    static std::vector<TokenTiming> createTokenTimings(const Vocabulary& vocabulary, const std::vector<int>& tokenIds,
        const std::vector<int>& timestamps, const std::vector<float>& confidences,
        const std::vector<int>& tokenDurations);
};

} // namespace Murmuro
