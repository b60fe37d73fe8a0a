#pragma once

#include "Platform/text/Regex.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// Text that the preprocessing steps rewrite one after another, with positions
// in it (UTF-16 offsets) that follow every rewrite, so that a word marked
// early can still be found in the final text.
struct TtsTrackedText {
    std::u16string text;
    // Where the words that carry a phonetic override begin; `dropped` for a
    // word that a step removed from the text.
    std::vector<std::int32_t> wordStarts;
    // The spaces the decimal step put between a number and the letters that
    // were written against it ("2.5m"), which make those letters a unit.
    std::vector<std::int32_t> insertedUnitSpaces;
    // Where the text that each override was written for ends, in the order
    // of `wordStarts`.
    std::vector<std::int32_t> wordEnds = {};

    static constexpr std::int32_t dropped = -1;

    using Rewrite = std::function<std::optional<std::u16string>(const Platform::text::Regex::Match&)>;

    // Replaces `length` units at `location`. Positions after the replaced
    // range move with the text behind it; positions strictly inside it move
    // to its start, where the replacement now begins.
    void replace(std::int32_t location, std::int32_t length, std::u16string_view replacement);

    // Marks the words that begin in [from, to) as dropped, before a
    // replacement removes them.
    void dropWords(std::int32_t from, std::int32_t to);

    // Rewrites the matches of `pattern` in the current text from the last to
    // the first, so that the ranges of the earlier ones stay valid; a rewrite
    // that gives nothing leaves its match as written.
    void rewriteMatches(const Platform::text::Regex& pattern, const Rewrite& rewrite);

    // The text of one range of a match; empty for a group that took no part.
    std::u16string_view slice(const Platform::text::Regex::Range& range) const;
};

} // namespace Murmuro
