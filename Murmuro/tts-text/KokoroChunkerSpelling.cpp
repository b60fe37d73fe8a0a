/*
 * Supplies two late fallbacks of word resolution: English number words for an all-digit word, and
 * letter-name tokens for a single letter. spelledOutTokens first checks that every scalar is a
 * decimal digit, then parses the word as a base-10 integer. It asks the spell-out formatter for
 * the words and cuts the lowercased result at hyphens and white space.
 */
#include "Murmuro/tts-text/KokoroChunkerResolution.h"

#include "Murmuro/tts-text/SpellOutFormatter.h"
#include "Platform/text/UnicodeScalars.h"

#include <charconv>
#include <unordered_map>

namespace Murmuro::KokoroChunker {

namespace {

using Tokens = std::vector<std::string>;

// Accepts any Unicode decimal digit, not only ASCII. An empty word is rejected.
bool isAllDecimalDigits(const std::string& word)
{
    const std::u32string scalars = Platform::text::unicodeScalars(word);
    for (const char32_t scalar : scalars)
        if (!Platform::text::isDecimalDigit(scalar))
            return false;
    return !scalars.empty();
}

// Base 10 with ASCII digits only; none on overflow.
std::optional<std::int64_t> asciiInteger(const std::string& word)
{
    std::int64_t value = 0;
    // from_chars reads only ASCII digits, so a word of non-ASCII digits passes isAllDecimalDigits
    // but fails here. So does a value too large for int64_t, such as twenty nines, which reports
    // an error.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

Tokens spelledNumberWords(const std::string& spelled)
{
    Tokens words;
    std::string current;
    for (const char32_t scalar : Platform::text::unicodeScalars(Platform::text::lowercased(spelled))) {
        // Hyphen and white space both separate words, so "forty-two" gives forty and two. Runs of
        // separators yield no empty words.
        if (scalar == U'-' || Platform::text::isWhiteSpace(scalar)) {
            if (!current.empty())
                words.push_back(std::move(current));
            current.clear();
            continue;
        }
        Platform::text::appendUtf8(current, scalar);
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

} // namespace

std::optional<Tokens> spelledOutTokens(const std::string& word)
{
    if (!isAllDecimalDigits(word))
        return std::nullopt;
    const std::optional<std::int64_t> value = asciiInteger(word);
    if (!value)
        return std::nullopt;
    // The formatter may give no string or an empty one, and either means no pronunciation.
    const std::optional<std::string> spelled = spellOutFormatter().string(*value);
    if (!spelled || spelled->empty())
        return std::nullopt;
    Tokens words = spelledNumberWords(*spelled);
    if (words.empty())
        return std::nullopt;
    return words;
}

std::optional<Tokens> letterPronunciation(const std::string& word)
{
    // Built once. Keys are lowercase ASCII only, which suits the lowercased normalized words
    // resolvePhonemes passes.
    static const std::unordered_map<std::string, Tokens> letterPronunciations {
        { "a", { "e", "\u026a" } },
        { "b", { "b", "i" } },
        { "c", { "s", "i" } },
        { "d", { "d", "i" } },
        { "e", { "i" } },
        { "f", { "\u025b", "f" } },
        { "g", { "\u02a4", "i" } },
        { "h", { "e", "\u026a", "\u02a7" } },
        { "i", { "a", "\u026a" } },
        { "j", { "\u02a4", "e" } },
        { "k", { "k", "e" } },
        { "l", { "\u025b", "l" } },
        { "m", { "\u025b", "m" } },
        { "n", { "\u025b", "n" } },
        { "o", { "o" } },
        { "p", { "p", "i" } },
        { "q", { "k", "j", "u" } },
        { "r", { "\u0251", "r" } },
        { "s", { "\u025b", "s" } },
        { "t", { "t", "i" } },
        { "u", { "j", "u" } },
        { "v", { "v", "i" } },
        { "w", { "d", "\u028c", "b", "\u0259l", "j", "u" } },
        { "x", { "\u025b", "k", "s" } },
        { "y", { "w", "a", "\u026a" } },
        { "z", { "z", "i" } },
    };
    const auto found = letterPronunciations.find(word);
    if (found == letterPronunciations.end())
        return std::nullopt;
    return found->second;
}

} // namespace Murmuro::KokoroChunker
