/*
 * Turns lexicon text into entries and builds a TtsCustomLexicon from them. load reads the whole
 * file, rejects bytes that are not UTF-8 and hands the text to parse. parse splits the text into
 * lines of scalars. Each line is trimmed, skipped when blank or a comment, cut at its first "=",
 * and its right side cut into tokens. The first bad line throws with its one-based number, and a
 * later line replaces an earlier one with the same NFC word.
 */
#include "Murmuro/tts-text/TtsCustomLexicon.h"

#include "Murmuro/tts-text/TTSError.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/NfcNormalized.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/ValidUtf8.h"

#include <system_error>

namespace Murmuro {

namespace {

bool isLexiconLineBreak(char32_t scalar)
{
    // U+000A through U+000D (LF, VT, FF, CR), plus NEL and the Unicode line and paragraph
    // separators.
    return (scalar >= U'\n' && scalar <= U'\r') || scalar == U'\u0085' || scalar == U'\u2028' || scalar == U'\u2029';
}

// Tab and the space separators (Zs); line breaks never reach here.
bool isHorizontalSpace(char32_t scalar)
{
    return scalar == U'\t' || (Platform::text::isSeparator(scalar) && !isLexiconLineBreak(scalar));
}

// Only horizontal space is cut from either end: "\t a = b  " becomes "a = b".
std::u32string trimmedHorizontally(const std::u32string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    // end stops at begin, so a line of only spaces becomes empty and is not scanned twice.
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string lexiconUtf8Of(const std::u32string& scalars)
{
    std::string utf8;
    for (const char32_t scalar : scalars)
        Platform::text::appendUtf8(utf8, scalar);
    return utf8;
}

// A carriage return followed by a line feed is two breaks with an empty line
// between them, so line numbers count every break character.
std::vector<std::u32string> lexiconLines(const std::string& text)
{
    // Starts with one line, so empty text gives one empty line and a trailing break a final empty
    // line; parse skips both as blank.
    std::vector<std::u32string> lines(1);
    for (const char32_t scalar : Platform::text::unicodeScalars(text)) {
        if (isLexiconLineBreak(scalar))
            lines.emplace_back();
        else
            lines.back().push_back(scalar);
    }
    return lines;
}

[[noreturn]] void throwLineError(std::size_t lineNumber, const std::string& problem)
{
    throw TTSError::processingFailed("Invalid lexicon format at line " + std::to_string(lineNumber) + problem);
}

void parseLexiconLine(const std::u32string& rawLine, std::size_t lineNumber, TtsCustomLexicon::Entries& entries)
{
    const std::u32string line = trimmedHorizontally(rawLine);
    // Only a "#" at the start of the trimmed line marks a comment; one further along belongs to
    // the entry.
    if (line.empty() || line.front() == U'#')
        return;
    // Only the first "=" separates: "a = b=c" gives word "a" and phoneme text "b=c".
    const std::size_t separator = line.find(U'=');
    if (separator == std::u32string::npos)
        throwLineError(lineNumber, ": missing '=' separator");
    const std::string word = lexiconUtf8Of(trimmedHorizontally(line.substr(0, separator)));
    const std::string phonemeText = lexiconUtf8Of(trimmedHorizontally(line.substr(separator + 1)));
    if (word.empty())
        throwLineError(lineNumber, ": empty word");
    if (phonemeText.empty())
        throwLineError(lineNumber, ": empty phonemes for '" + word + "'");
    // Can still be empty when every remaining character counts as white space by its first scalar.
    std::vector<std::string> tokens = TtsCustomLexicon::tokens(phonemeText);
    if (tokens.empty())
        throwLineError(lineNumber, ": no valid phonemes for '" + word + "'");
    // A repeated word, or a canonically equivalent spelling of it, keeps the phonemes of its last
    // line.
    entries[Platform::text::nfcNormalized(word)] = std::move(tokens);
}

// A character is white space by its first scalar.
bool isWhiteSpaceCharacter(const std::string& character)
{
    const std::u32string scalars = Platform::text::unicodeScalars(character);
    // An empty cluster is not white space.
    return !scalars.empty() && Platform::text::isWhiteSpace(scalars.front());
}

} // namespace

std::vector<std::string> TtsCustomLexicon::tokens(const std::string& phonemeText)
{
    // Trimmed again because tokens is public and may get untrimmed text.
    const std::string trimmed = lexiconUtf8Of(trimmedHorizontally(Platform::text::unicodeScalars(phonemeText)));
    std::vector<std::string> tokens;
    bool spaceBefore = false;
    for (std::string& character : Platform::text::graphemeClusters(trimmed)) {
        if (isWhiteSpaceCharacter(character)) {
            // A space token is owed only after a real token and is emitted only before the next
            // one, so "a  b" gives "a", " ", "b" and leading or trailing space adds none.
            spaceBefore = !tokens.empty();
            continue;
        }
        if (spaceBefore)
            tokens.emplace_back(" ");
        spaceBefore = false;
        tokens.push_back(std::move(character));
    }
    return tokens;
}

TtsCustomLexicon TtsCustomLexicon::parse(const std::string& text)
{
    Entries entries;
    const std::vector<std::u32string> lines = lexiconLines(text);
    for (std::size_t index = 0; index < lines.size(); ++index)
        parseLexiconLine(lines[index], index + 1, entries);
    return TtsCustomLexicon(entries);
}

TtsCustomLexicon TtsCustomLexicon::load(const std::filesystem::path& file)
{
    const std::string text = Platform::readWholeFile(file);
    // Bad UTF-8 is reported as the same exception type as a failed read, with
    // illegal_byte_sequence as its code.
    if (!Platform::text::isValidUtf8(text))
        throw std::filesystem::filesystem_error(
            "file is not UTF-8 text", file, std::make_error_code(std::errc::illegal_byte_sequence));
    return parse(text);
}

} // namespace Murmuro
