/*
 * Replaces inline pronunciation links written "[word](/phonemes/)" with the bare word and returns
 * a phoneme override for each, tied to the word's index and its place in the new text.
 * processPhoneticReplacement walks the text one TtsCharacters::split character at a time and tries
 * parsePhoneticSpan at each "[". That finds the brackets and parentheses and tokenizes the slashed
 * phonemes with tokenizePhonemeString, while a WordAccumulator counts words as the output is
 * built. Tracked word starts and ends are then remapped from the old text to the new, and inserted
 * unit spaces are cleared.
 */
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Murmuro/tts-text/WordAccumulator.h"
#include "Platform/text/NfcNormalized.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/Utf16Conversion.h"

#include <algorithm>

namespace Murmuro {

namespace {
namespace phoneticStep {

using Platform::text::TrimmedSet;

// Returns nullopt if stopAt is met first, so in "[a [b](/x/)" the first "[" is not paired with the
// second link's "]".
std::optional<std::size_t> indexOf(const std::vector<std::u16string_view>& characters, std::size_t from,
    std::u16string_view wanted, std::u16string_view stopAt = {})
{
    for (std::size_t i = from; i < characters.size(); ++i) {
        if (characters[i] == wanted) {
            return i;
        }
        if (!stopAt.empty() && characters[i] == stopAt) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::u16string joined(const std::vector<std::u16string_view>& characters, std::size_t from, std::size_t to)
{
    std::u16string text;
    for (std::size_t i = from; i < to; ++i) {
        text += characters[i];
    }
    return text;
}

// The phoneme string inside "/.../", or nothing when the parenthesised text
// is not slashed.
std::optional<std::u16string> slashedPhonemes(std::u16string_view parenthesised)
{
    const std::vector<std::u16string_view> characters
        = TtsCharacters::split(Platform::text::trimmed(parenthesised, TrimmedSet::whitespacesAndNewlines));
    // "//" passes this check with an empty inner string, which parsePhoneticSpan turns away.
    if (characters.size() < 2 || characters.front() != u"/" || characters.back() != u"/") {
        return std::nullopt;
    }
    return std::u16string(
        Platform::text::trimmed(joined(characters, 1, characters.size() - 1), TrimmedSet::whitespacesAndNewlines));
}

// Trimmed and composed, so that the word matches its lexicon entries.
std::u16string normalizedWord(std::u16string_view word)
{
    const std::u16string_view clean = Platform::text::trimmed(word, TrimmedSet::whitespacesAndNewlines);
    return Platform::text::toUtf16(Platform::text::nfcNormalized(Platform::text::toUtf8(clean)));
}

std::size_t characterIndexAt(const std::vector<std::int32_t>& offsets, std::int32_t position)
{
    // The character that contains the position.
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), position);
    // With offsets {0, 1, 3}, where a surrogate pair fills units 1 and 2, position 2 finds 3 at
    // index 2 and gives character 1. A position before the first offset gives 0.
    return after == offsets.begin() ? 0 : static_cast<std::size_t>(after - offsets.begin() - 1);
}

} // namespace phoneticStep
} // namespace

bool TtsTextPreprocessor::isPhoneticApostrophe(std::u16string_view character)
{
    // Besides the ASCII apostrophe, accepts the modifier letter apostrophe, the single
    // high-reversed-9 quotation mark, the reversed prime and the prime.
    return character == u"'" || character == u"\u02BC" || character == u"\u201B" || character == u"\u2035"
        || character == u"\u2032";
}

TtsTextPreprocessor::PhonemeTokens TtsTextPreprocessor::tokenizePhonemeString(const std::string& phonemes)
{
    const std::u16string text = Platform::text::toUtf16(phonemes);
    const std::u16string_view clean
        = Platform::text::trimmed(std::u16string_view(text), Platform::text::TrimmedSet::whitespacesAndNewlines);
    PhonemeTokens result;
    if (clean.empty()) {
        return result;
    }
    const std::string cleanUtf8 = Platform::text::toUtf8(clean);
    result.scalarTokens = TtsCharacters::scalarStrings(cleanUtf8);
    std::u16string piece;
    for (const std::u16string_view character : TtsCharacters::split(clean)) {
        if (!TtsCharacters::isWhitespace(character)) {
            piece += character;
        } else if (!piece.empty()) {
            result.tokens.push_back(Platform::text::toUtf8(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) {
        result.tokens.push_back(Platform::text::toUtf8(piece));
    }
    // Runs of whitespace separate tokens, so "t  ah m" gives "t", "ah" and "m". With fewer than
    // two pieces, the whole trimmed string becomes the single token.
    if (result.tokens.size() < 2) {
        result.tokens = { cleanUtf8 };
    }
    return result;
}

std::optional<TtsTextPreprocessor::PhoneticSpan> TtsTextPreprocessor::parsePhoneticSpan(
    const std::vector<std::u16string_view>& characters, std::size_t start)
{
    // start must index a "[". The "]" must come before any further "[", and "(" must follow it at
    // once.
    const std::optional<std::size_t> close = phoneticStep::indexOf(characters, start + 1, u"]", u"[");
    if (!close || *close + 1 >= characters.size() || characters[*close + 1] != u"(") {
        return std::nullopt;
    }
    const std::size_t open = *close + 1;
    const std::optional<std::size_t> end = phoneticStep::indexOf(characters, open + 1, u")");
    if (!end) {
        return std::nullopt;
    }
    const std::optional<std::u16string> phonemes
        = phoneticStep::slashedPhonemes(phoneticStep::joined(characters, open + 1, *end));
    if (!phonemes || phonemes->empty()) {
        return std::nullopt;
    }
    const std::string raw = Platform::text::toUtf8(*phonemes);
    PhonemeTokens tokens = tokenizePhonemeString(raw);
    if (tokens.tokens.empty() && tokens.scalarTokens.empty()) {
        return std::nullopt;
    }
    // For "[tomato](/t ah m/)" at start 0, "]" is at 7, "(" at 8 and ")" at 17, so the word is
    // "tomato" and nextIndex is 18, the first character after the link.
    return PhoneticSpan { phoneticStep::joined(characters, start + 1, *close), raw, std::move(tokens), *end + 1 };
}

TtsTextPreprocessor::TrackedSpans TtsTextPreprocessor::processPhoneticReplacement(TtsTrackedText& text)
{
    TrackedSpans spans;
    if (text.text.find(u'[') == std::u16string::npos) {
        return spans;
    }
    // The input is copied because the character views and offsets point into it while text.text is
    // replaced at the end.
    const std::u16string input = text.text;
    const std::vector<std::u16string_view> characters = TtsCharacters::split(input);
    std::vector<std::int32_t> offsets;
    offsets.reserve(characters.size() + 1);
    for (const std::u16string_view character : characters) {
        offsets.push_back(static_cast<std::int32_t>(character.data() - input.data()));
    }
    // Where each input character, or the span it belongs to, landed.
    std::vector<std::int32_t> landed(characters.size() + 1, 0);

    std::u16string output;
    output.reserve(input.size());
    spans.overrides.reserve(4);
    WordAccumulator words;
    std::size_t i = 0;
    while (i < characters.size()) {
        const auto outputStart = static_cast<std::int32_t>(output.size());
        std::optional<PhoneticSpan> span = characters[i] == u"[" ? parsePhoneticSpan(characters, i) : std::nullopt;
        const std::u16string word = span ? phoneticStep::normalizedWord(span->word) : std::u16string();
        // A link whose word is empty after trimming and NFC is copied character by character, like
        // ordinary text.
        if (!span || word.empty()) {
            landed[i] = outputStart;
            output += characters[i];
            words.see(characters[i]);
            ++i;
            continue;
        }
        // The override is keyed by words.count() read after completeWord closes any word in
        // progress. Its start and end are output positions in UTF-16 units.
        words.completeWord();
        spans.overrides.push_back(
            { words.count(), span->tokens.tokens, span->tokens.scalarTokens, span->raw, Platform::text::toUtf8(word) });
        spans.wordStarts.push_back(outputStart);
        spans.wordEnds.push_back(outputStart + static_cast<std::int32_t>(word.size()));
        for (const std::u16string_view character : TtsCharacters::split(word)) {
            output += character;
            words.see(character);
        }
        // Every character of the link, brackets and phonemes included, lands on the word's start,
        // so a tracked position inside the link moves there.
        std::fill(landed.begin() + static_cast<std::ptrdiff_t>(i),
            landed.begin() + static_cast<std::ptrdiff_t>(span->nextIndex), outputStart);
        i = span->nextIndex;
    }
    // These end sentinels let a position equal to the input length map to the output length.
    landed[characters.size()] = static_cast<std::int32_t>(output.size());
    offsets.push_back(static_cast<std::int32_t>(input.size()));
    for (std::vector<std::int32_t>* positions : { &text.wordStarts, &text.wordEnds }) {
        for (std::int32_t& position : *positions) {
            if (position != TtsTrackedText::dropped) {
                position = landed[phoneticStep::characterIndexAt(offsets, position)];
            }
        }
    }
    text.text = std::move(output);
    // The inserted unit spaces are cleared rather than moved, so spaces recorded before this step
    // no longer count.
    text.insertedUnitSpaces.clear();
    return spans;
}

TtsTextPreprocessor::PhoneticReplacement TtsTextPreprocessor::processPhoneticReplacement(const std::string& text)
{
    // Keeps the text and the overrides; the spans' word starts and ends are discarded.
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    TrackedSpans spans = processPhoneticReplacement(tracked);
    return { Platform::text::toUtf8(tracked.text), std::move(spans.overrides) };
}

} // namespace Murmuro
