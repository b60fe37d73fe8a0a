/*
 * Prepares input text for synthesis: normalizeText tidies one text and pads it when it is short,
 * while chunkText cuts a long text into pieces that each encode to at most maxTokens tokens.
 * Cutting works on grapheme clusters and goes from coarse to fine: sentences first, then clause
 * boundaries for a sentence still too long, then single words for a clause still too long. Every
 * cut falls only where white space or the end follows. Pieces are then packed greedily back
 * together, each candidate measured by encoding it whole.
 */
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"

#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Platform/text/Regex.h"
#include "Platform/text/SplitText.h"
#include "Platform/text/TextBreaks.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/Utf16Conversion.h"

#include <set>
#include <unordered_set>

namespace Murmuro {

namespace {

using Platform::text::TrimmedSet;
using TextCharacters = std::vector<std::string>;

// A full stop after one of these words does not end a sentence.
const std::unordered_set<std::string>& sentenceAbbreviations()
{
    // Compared with the lowercased last word before a full stop, so "Dr." and "DR." both match.
    static const std::unordered_set<std::string> words { "dr", "mr", "mrs", "ms", "prof", "sr", "jr", "st", "vs", "etc",
        "inc", "ltd", "co", "corp", "dept", "univ", "govt", "approx", "avg", "est", "gen", "gov", "hon", "sgt", "cpl",
        "pvt", "capt", "lt", "col", "maj", "cmdr", "adm", "rev", "sen", "rep" };
    return words;
}

TextCharacters charactersOf(std::string_view text)
{
    // Characters here are grapheme clusters held as UTF-8 strings, so a multi-byte letter is one
    // entry.
    return Platform::text::breakText(text, Platform::text::BreakUnit::character);
}

char32_t firstScalarOf(std::string_view character)
{
    const std::u32string scalars = Platform::text::unicodeScalars(character);
    // An empty character gives U'\0'.
    return scalars.empty() ? U'\0' : scalars.front();
}

// The pieces between U+0020 spaces, empty ones left out.
std::vector<std::string_view> spaceSeparatedWords(std::string_view text)
{
    return Platform::text::splitOmittingEmpty(text, ' ');
}

std::string spaceJoined(const std::string& first, const std::string& second)
{
    // An empty first string adds no leading space.
    return first.empty() ? second : first + ' ' + second;
}

std::size_t chunkTokenCount(const SentencePieceTokenizer& tokenizer, std::string_view text)
{
    // Counts the tokens of the text encoded as one string.
    return tokenizer.encode(text).size();
}

// Pieces are joined again with one space, so a cut falls only where the
// text has white space or ends: punctuation directly followed by another
// character is part of a word, as in "p.m.", "e.g.", "...", "?!",
// "docs.example.com", "3.5", "1,000" and "10:30".
bool followedByBreak(const TextCharacters& characters, std::size_t index)
{
    // The last character always counts as followed by a break.
    return index + 1 == characters.size()
        || Platform::text::isInTrimmedSet(firstScalarOf(characters[index + 1]), TrimmedSet::whitespacesAndNewlines);
}

// Whether the full stop that ends `current` belongs to an abbreviation or an
// initial rather than ending a sentence.
bool fullStopContinues(const std::string& current)
{
    // current ends with the full stop just appended, so remove_suffix(1) drops exactly that byte.
    std::string_view before = Platform::text::trimmed(std::string_view(current), TrimmedSet::whitespaces);
    before.remove_suffix(1);
    const auto pieces = spaceSeparatedWords(before);
    // Only the last word matters: "Dr." gives "dr", an abbreviation, and "J." is one uppercase
    // letter taken as an initial, so neither ends a sentence, while "Go." does.
    const std::string_view word = pieces.empty() ? before : pieces.back();
    if (sentenceAbbreviations().contains(Platform::text::lowercased(word))) {
        return true;
    }
    const TextCharacters wordCharacters = charactersOf(word);
    return wordCharacters.size() == 1 && Platform::text::isUppercaseLetter(firstScalarOf(wordCharacters.front()));
}

// What may close a quotation or an aside after its terminator, as in
// 'He said "Go."' or "(See above.)".
bool isClosingMark(const std::string& character)
{
    static const std::set<std::string> marks { "\"", "'", "\u201D", "\u2019", "\u00BB", ")", "]", "}" };
    return marks.contains(character);
}

// A terminator ends the sentence where white space (or the end) follows it,
// directly or after closing marks, which stay with their sentence: the cut
// falls after the last of them.
bool endsSentence(const TextCharacters& characters, std::size_t index, const std::string& current)
{
    if (!followedByBreak(characters, index)) {
        return false;
    }
    std::size_t terminator = index;
    std::size_t closingBytes = 0;
    // Steps back over closing marks to the terminator, adding up their byte lengths; index 0 is
    // never stepped past, so a mark there is itself taken as the candidate terminator.
    while (terminator > 0 && isClosingMark(characters[terminator])) {
        closingBytes += characters[terminator].size();
        --terminator;
    }
    const std::string& character = characters[terminator];
    if (character != "." && character != "!" && character != "?") {
        return false;
    }
    // The closing marks are cut off so that fullStopContinues sees text ending at the full stop.
    // For 'He said "Go."' the quote is one byte, leaving 'He said "Go.', whose last word "Go" is
    // no abbreviation.
    return character != "." || !fullStopContinues(current.substr(0, current.size() - closingBytes));
}

bool endsClause(const TextCharacters& characters, std::size_t index, const std::string&)
{
    const std::string& character = characters[index];
    // A clause ends at a comma, semicolon or colon followed by white space or the end of the text.
    return (character == "," || character == ";" || character == ":") && followedByBreak(characters, index);
}

void emitTrimmed(std::vector<std::string>& pieces, std::string& current)
{
    const std::string_view piece = Platform::text::trimmed(std::string_view(current), TrimmedSet::whitespaces);
    if (!piece.empty()) {
        pieces.emplace_back(piece);
    }
    current.clear();
}

// Cuts after every character where `endsHere` holds; pieces are trimmed of
// spaces and tabs (line breaks stay) and empty ones dropped.
template <typename EndsHere> std::vector<std::string> splitAfter(std::string_view text, EndsHere endsHere)
{
    const TextCharacters characters = charactersOf(text);
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        current += characters[index];
        // endsHere sees the text gathered so far, including the current character.
        if (endsHere(characters, index, current)) {
            emitTrimmed(pieces, current);
        }
    }
    // Whatever follows the last cut becomes the final piece, unless it is blank.
    emitTrimmed(pieces, current);
    return pieces;
}

std::string collapsedWhitespace(std::string_view text)
{
    static const Platform::text::Regex whitespaceRun(u"\\s+");
    // Runs the regex on UTF-16 and converts back; every run of white space, line breaks included,
    // becomes one space.
    return Platform::text::toUtf8(whitespaceRun.replacingMatches(Platform::text::toUtf16(text), u" "));
}

std::string withoutTrailingClausePunctuation(std::string_view text)
{
    TextCharacters characters = charactersOf(text);
    // Strips every trailing comma, semicolon and colon, so "Well,;" becomes "Well"; the caller
    // trims any space left before them.
    while (!characters.empty() && (characters.back() == "," || characters.back() == ";" || characters.back() == ":")) {
        characters.pop_back();
    }
    std::string result;
    for (const std::string& character : characters) {
        result += character;
    }
    return result;
}

// The first character upper-cased when it is a letter; its upper case may
// be longer ("ß" becomes "SS").
std::string withCapitalFirstLetter(std::string_view text)
{
    const TextCharacters characters = charactersOf(text);
    if (characters.empty() || !Platform::text::isLetter(firstScalarOf(characters.front()))) {
        return std::string(text);
    }
    // Only the first character's bytes are replaced; the rest is copied unchanged.
    return Platform::text::uppercased(characters.front()) + std::string(text.substr(characters.front().size()));
}

bool endsWithTerminator(std::string_view text)
{
    const TextCharacters characters = charactersOf(text);
    if (characters.empty()) {
        return false;
    }
    const std::string& last = characters.back();
    // Only ".", "!" or "?" as the very last character counts.
    return last == "." || last == "!" || last == "?";
}

} // namespace

PocketTtsSynthesizer::NormalizedText PocketTtsSynthesizer::normalizeText(std::string_view text)
{
    // Trimming before collapsing leaves no leading or trailing space, so "  hello,\n world, "
    // becomes "hello, world,".
    const std::string collapsed
        = collapsedWhitespace(Platform::text::trimmed(text, TrimmedSet::whitespacesAndNewlines));
    // Continuing the example, this gives "hello, world".
    const std::string stripped = withoutTrailingClausePunctuation(collapsed);
    // Trimmed again because stripping may leave behind a space that stood before the removed
    // punctuation; the example becomes "Hello, world", and the missing terminator below makes it
    // "Hello, world.".
    std::string normalized
        = withCapitalFirstLetter(Platform::text::trimmed(std::string_view(stripped), TrimmedSet::whitespaces));
    if (!normalized.empty() && !endsWithTerminator(normalized)) {
        normalized += '.';
    }
    // Texts with at least shortTextWordThreshold words get longTextExtraFrames; shorter ones get
    // eight leading spaces and shortTextPadFrames. An empty text counts zero words and so takes
    // the short branch.
    if (spaceSeparatedWords(normalized).size()
        >= static_cast<std::size_t>(PocketTtsConstants::shortTextWordThreshold)) {
        return { normalized, PocketTtsConstants::longTextExtraFrames };
    }
    return { std::string(8, ' ') + normalized, PocketTtsConstants::shortTextPadFrames };
}

// Every candidate is measured by encoding it whole: the segmentation at a
// join can differ from those of its parts, so counts are never summed.
std::vector<std::string> PocketTtsSynthesizer::chunkText(
    std::string_view text, const SentencePieceTokenizer& tokenizer, int maxTokens)
{
    const std::string trimmedText(Platform::text::trimmed(text, TrimmedSet::whitespacesAndNewlines));
    // A negative maxTokens becomes a limit of 0.
    const auto limit = static_cast<std::size_t>(std::max(maxTokens, 0));
    // A text that fits is returned whole, trimmed, as the only chunk.
    if (chunkTokenCount(tokenizer, trimmedText) <= limit) {
        return { trimmedText };
    }
    std::vector<std::string> pieces;
    for (const std::string& sentence : splitSentences(trimmedText)) {
        // A sentence over the limit is replaced by its clause or word pieces, in order.
        if (chunkTokenCount(tokenizer, sentence) <= limit) {
            pieces.push_back(sentence);
        } else {
            const auto parts = splitOversizedSentence(sentence, tokenizer, maxTokens);
            pieces.insert(pieces.end(), parts.begin(), parts.end());
        }
    }
    std::vector<std::string> chunks;
    std::string current;
    for (const std::string& piece : pieces) {
        // Greedy packing: with a limit of 10 and pieces A, B and C that encode alone to 6, 3 and 5
        // tokens, "A B" fits, adding C goes over, so "A B" is emitted and C starts the next chunk.
        // A piece that alone exceeds the limit still becomes a chunk of its own.
        std::string candidate = spaceJoined(current, piece);
        if (chunkTokenCount(tokenizer, candidate) > limit) {
            if (!current.empty()) {
                chunks.push_back(std::move(current));
            }
            current = piece;
        } else {
            current = std::move(candidate);
        }
    }
    if (!current.empty()) {
        chunks.push_back(std::move(current));
    }
    // The result is never empty: when no chunks were produced, the trimmed text is returned.
    if (chunks.empty()) {
        return { trimmedText };
    }
    return chunks;
}

std::vector<std::string> PocketTtsSynthesizer::splitSentences(std::string_view text)
{
    return splitAfter(text, endsSentence);
}

std::vector<std::string> PocketTtsSynthesizer::splitAtClauseBoundaries(std::string_view text)
{
    return splitAfter(text, endsClause);
}

std::vector<std::string> PocketTtsSynthesizer::splitOversizedSentence(
    const std::string& sentence, const SentencePieceTokenizer& tokenizer, int maxTokens)
{
    const auto limit = static_cast<std::size_t>(std::max(maxTokens, 0));
    std::vector<std::string> result;
    std::string current;
    // Clauses are packed in the same greedy way as chunks.
    for (const std::string& clause : splitAtClauseBoundaries(sentence)) {
        std::string candidate = spaceJoined(current, clause);
        if (chunkTokenCount(tokenizer, candidate) <= limit) {
            current = std::move(candidate);
            continue;
        }
        if (!current.empty()) {
            result.push_back(std::move(current));
        }
        // Cleared even when current is already empty, so a clause that gets split into words never
        // joins its neighbours.
        current.clear();
        // A clause over the limit on its own is split at words, and those pieces go straight into
        // the result.
        if (chunkTokenCount(tokenizer, clause) > limit) {
            const auto parts = splitAtWordBoundaries(clause, tokenizer, maxTokens);
            result.insert(result.end(), parts.begin(), parts.end());
        } else {
            current = clause;
        }
    }
    if (!current.empty()) {
        result.push_back(std::move(current));
    }
    // A sentence that yields no clauses is returned as it is.
    if (result.empty()) {
        return { sentence };
    }
    return result;
}

std::vector<std::string> PocketTtsSynthesizer::splitAtWordBoundaries(
    const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens)
{
    const auto limit = static_cast<std::size_t>(std::max(maxTokens, 0));
    const auto allWords = spaceSeparatedWords(text);
    // A single word cannot be split further, so it is returned even when it is over the limit.
    if (allWords.size() < 2) {
        return { text };
    }
    std::vector<std::string> pieces;
    std::vector<std::string_view> current;
    for (const std::string_view word : allWords) {
        current.push_back(word);
        // The first word of a piece is always kept, so a single overlong word becomes a piece of
        // its own. When adding a word goes over the limit, the piece without it is emitted and the
        // word starts the next piece.
        if (current.size() > 1 && chunkTokenCount(tokenizer, Platform::text::joined(current, " ")) > limit) {
            current.pop_back();
            pieces.push_back(Platform::text::joined(current, " "));
            current = { word };
        }
    }
    // The last piece always holds at least one word.
    pieces.push_back(Platform::text::joined(current, " "));
    return pieces;
}

} // namespace Murmuro
