/*
 * Keeps the positions held by a TtsTrackedText lined up with its text while steps rewrite it. Each
 * edit goes through replace, which changes the string first and then shifts wordStarts, wordEnds
 * and insertedUnitSpaces by one shared rule. rewriteMatches sends each replacement through
 * replace, while dropWords only marks starts, so a step calls it before the replace that removes
 * those words.
 */
#include "Murmuro/tts-text/TtsTrackedText.h"

namespace Murmuro {

namespace {

void moveTrackedPositions(
    std::vector<std::int32_t>& positions, std::int32_t location, std::int32_t length, std::int32_t delta)
{
    for (std::int32_t& position : positions) {
        if (position == TtsTrackedText::dropped) {
            continue;
        }
        // Example: replacing 3 units at 4 with 5 units gives a delta of 2, so position 7 moves to
        // 9, 5 moves to 4, and 4 stays. With length 0, a position equal to location counts as
        // behind the insertion and moves with it.
        if (position >= location + length) {
            position += delta;
        } else if (position > location) {
            position = location;
        }
    }
}

} // namespace

void TtsTrackedText::replace(std::int32_t location, std::int32_t length, std::u16string_view replacement)
{
    text.replace(static_cast<std::size_t>(location), static_cast<std::size_t>(length), replacement);
    const auto delta = static_cast<std::int32_t>(replacement.size()) - length;
    moveTrackedPositions(wordStarts, location, length, delta);
    moveTrackedPositions(wordEnds, location, length, delta);
    moveTrackedPositions(insertedUnitSpaces, location, length, delta);
}

void TtsTrackedText::dropWords(std::int32_t from, std::int32_t to)
{
    for (std::int32_t& start : wordStarts) {
        if (start >= from && start < to) {
            start = dropped;
        }
    }
}

void TtsTrackedText::rewriteMatches(const Platform::text::Regex& pattern, const Rewrite& rewrite)
{
    const std::vector<Platform::text::Regex::Match> matches = pattern.matches(text);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        if (std::optional<std::u16string> replacement = rewrite(*match)) {
            replace(match->range().location, match->range().length, *replacement);
        }
    }
}

std::u16string_view TtsTrackedText::slice(const Platform::text::Regex::Range& range) const
{
    if (range.location < 0) {
        return {};
    }
    return std::u16string_view(text).substr(
        static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

} // namespace Murmuro
