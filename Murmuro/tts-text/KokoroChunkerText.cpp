/*
 * Cuts text for the chunker: sentences by ICU sentence breaks, clause pieces at commas, semicolons
 * and colons, and each piece into word and punctuation atoms by character. It also folds newlines
 * into single spaces and normalizes words to lookup keys of lowercased letters, marks, digits and
 * apostrophes. It answers the character questions the chunk builder asks when it rejoins atoms for
 * display. Inside words, every apostrophe variant listed here is stored as ASCII '.
 */
#include "Murmuro/tts-text/KokoroChunker.h"

#include "Platform/text/TextBreaks.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"

#include <array>
#include <unordered_set>

namespace Murmuro::KokoroChunker {

namespace {

using Platform::text::BreakUnit;

const std::unordered_set<std::string>& apostropheCharacters()
{
    static const std::unordered_set<std::string> characters { "'", "\u2019", "\u02BC", "\u201B", "\u2035", "\u2032" };
    return characters;
}

const std::unordered_set<std::string>& noPrespaceCharacters()
{
    // Characters that attach to the text before them without a space when atoms are rejoined.
    static const std::unordered_set<std::string> characters { ",", ";", ":", "!", "?", ".", "\u2026", "\u2014",
        "\u2013", "'", "\"", ")", "]", "}", "\u201D", "\u2019" };
    return characters;
}

char32_t firstScalar(const std::string& character)
{
    const std::u32string scalars = Platform::text::unicodeScalars(character);
    // An empty string gives NUL, which is neither white space nor a newline.
    return scalars.empty() ? U'\0' : scalars.front();
}

bool isWhitespace(const std::string& character)
{
    return Platform::text::isWhiteSpace(firstScalar(character));
}

bool isNewline(const std::string& character)
{
    const char32_t scalar = firstScalar(character);
    // LF through CR, NEL, and the line and paragraph separators.
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isClausePunctuation(const std::string& token)
{
    // A token qualifies only if every scalar is punctuation and at least one is a comma, semicolon
    // or colon. So "." and "!" never cut, and ",;" does.
    const std::u32string scalars = Platform::text::unicodeScalars(token);
    bool hasClauseMark = false;
    for (const char32_t scalar : scalars) {
        if (!Platform::text::isPunctuation(scalar)) {
            return false;
        }
        hasClauseMark = hasClauseMark || scalar == U',' || scalar == U';' || scalar == U':';
    }
    return hasClauseMark;
}

// How far a follow-on separator (": ", "; ", ", ") right at `offset` carries
// the cut; at most one is taken.
std::size_t followOnLength(const std::string& text, std::size_t offset)
{
    static const std::array<std::string_view, 3> separators { ": ", "; ", ", " };
    const std::string_view rest = std::string_view(text).substr(offset);
    // Separators are checked in order, and only one is taken, even when several follow.
    for (const std::string_view separator : separators) {
        if (rest.starts_with(separator)) {
            return separator.size();
        }
    }
    return 0;
}

void appendTrimmed(std::vector<std::string>& pieces, std::string_view piece)
{
    // Pieces that are blank after trimming are dropped.
    std::string clean = trimmed(piece);
    if (!clean.empty()) {
        pieces.push_back(std::move(clean));
    }
}

} // namespace

std::string firstCharacter(const std::string& text)
{
    // A prefix is enough and keeps this cheap on long texts: no character
    // the chunker asks about comes near this length.
    constexpr std::size_t prefixBytes = 64;
    const auto characters
        = Platform::text::breakText(std::string_view(text).substr(0, prefixBytes), BreakUnit::character);
    return characters.empty() ? std::string() : characters.front();
}

bool isApostrophe(const std::string& character)
{
    return apostropheCharacters().contains(character);
}

bool isNoPrespace(const std::string& character)
{
    return noPrespaceCharacters().contains(character);
}

std::string trimmed(std::string_view text)
{
    // Trims white space and newlines at both ends only.
    return std::string(Platform::text::trimmed(text, Platform::text::TrimmedSet::whitespacesAndNewlines));
}

std::string collapseNewlines(const std::string& text)
{
    // A CR LF pair is one character here, so it counts as one newline.
    const std::vector<std::string> characters = Platform::text::breakText(text, BreakUnit::character);
    std::vector<std::string> lines(1);
    bool hasNewline = false;
    for (const std::string& character : characters) {
        if (isNewline(character)) {
            hasNewline = true;
            lines.emplace_back();
        } else {
            lines.back() += character;
        }
    }
    // Text without a newline comes back unchanged, including its other spacing.
    if (!hasNewline) {
        return text;
    }
    std::string joined;
    // Empty lines are skipped, so "a\n\nb" becomes "a b".
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += line;
    }
    return joined;
}

std::vector<std::string> splitIntoSentences(const std::string& text)
{
    // ICU has no language recogniser; its English sentence rules stand in
    // for the dominant language's.
    std::vector<std::string> sentences;
    for (const std::string& sentence : Platform::text::breakText(text, BreakUnit::sentence, "en")) {
        appendTrimmed(sentences, sentence);
    }
    // When every sentence is blank, the whole text is returned untrimmed as one sentence.
    if (sentences.empty()) {
        return { text };
    }
    return sentences;
}

std::vector<std::string> splitByPunctuation(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    // Cut offsets add up the token sizes, so they are taken over the tokens
    // as ICU returns them (invalid UTF-8 repaired), never the raw bytes.
    const std::vector<std::string> tokens = Platform::text::breakText(text, BreakUnit::word, "en");
    std::string repaired;
    for (const std::string& token : tokens) {
        repaired += token;
    }
    std::vector<std::string> pieces;
    std::size_t cutStart = 0;
    std::size_t tokenEnd = 0;
    for (const std::string& token : tokens) {
        tokenEnd += token.size();
        // A follow-on separator may already have carried the cut past this
        // mark; the cut never moves back.
        if (tokenEnd <= cutStart || !isClausePunctuation(token)) {
            continue;
        }
        // The piece keeps its mark and the separator that follows it.
        const std::size_t cutEnd = tokenEnd + followOnLength(repaired, tokenEnd);
        appendTrimmed(pieces, std::string_view(repaired).substr(cutStart, cutEnd - cutStart));
        cutStart = cutEnd;
    }
    // Text after the last cut becomes the final piece.
    if (cutStart < repaired.size()) {
        appendTrimmed(pieces, std::string_view(repaired).substr(cutStart));
    }
    if (pieces.empty()) {
        return { text };
    }
    return pieces;
}

bool isWordCharacter(const std::string& character)
{
    const std::u32string scalars = Platform::text::unicodeScalars(character);
    if (scalars.empty()) {
        return false;
    }
    // Letters, numerals and apostrophes, or a cluster holding any emoji scalar, so emoji form
    // words.
    if (Platform::text::isAlphabetic(scalars.front()) || Platform::text::hasNumericType(scalars.front())
        || isApostrophe(character)) {
        return true;
    }
    for (const char32_t scalar : scalars) {
        if (Platform::text::isEmojiPresentation(scalar) || Platform::text::isEmoji(scalar)) {
            return true;
        }
    }
    return false;
}

std::vector<AtomToken> tokenizeAtoms(const std::string& text)
{
    std::vector<AtomToken> atoms;
    std::string word;
    const auto endWord = [&] {
        if (!word.empty()) {
            atoms.push_back({ std::move(word), AtomKind::word });
            word.clear();
        }
    };
    // Each grapheme cluster either extends the word, ends it at white space, or ends it and
    // becomes one punctuation atom: "well-known!" gives "well", "-", "known", "!".
    for (const std::string& character : Platform::text::breakText(text, BreakUnit::character)) {
        if (isWhitespace(character)) {
            endWord();
        } else if (isWordCharacter(character)) {
            word += isApostrophe(character) ? std::string("'") : character;
        } else {
            endWord();
            atoms.push_back({ character, AtomKind::punctuation });
        }
    }
    endWord();
    return atoms;
}

std::string normalize(const std::string& word)
{
    std::string lookup;
    for (const char32_t scalar : Platform::text::unicodeScalars(Platform::text::lowercased(word))) {
        // Only letters, marks, decimal digits and the ASCII apostrophe are kept: "Don't" gives
        // "don't", and an emoji gives an empty key.
        if (Platform::text::isLetterOrMark(scalar) || Platform::text::isDecimalDigit(scalar) || scalar == U'\'') {
            Platform::text::appendUtf8(lookup, scalar);
        }
    }
    return lookup;
}

} // namespace Murmuro::KokoroChunker
