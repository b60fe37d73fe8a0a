/*
 * Replaces each SSML element of a text with what is to be spoken and turns each phoneme element
 * into a phonetic override tied to the word where its content begins. processLocated works in
 * UTF-16. It replaces elements in the parser's order, last to first, then walks them back to find
 * where each replacement landed. It counts the words before those positions in a single pass and
 * sorts the overrides by word index along with their content ranges. process wraps it for UTF-8
 * callers.
 */
#include "Murmuro/tts-text/SSMLProcessor.h"

#include "Murmuro/tts-text/SSMLTagParser.h"
#include "Murmuro/tts-text/SayAsInterpreter.h"
#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/WordAccumulator.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/Utf16Conversion.h"

#include <algorithm>
#include <numeric>

namespace Murmuro {

namespace {
namespace ssmlProcessing {

struct Replacement {
    std::u16string spoken;
    // Set for a phoneme element.
    const SSMLParsedTag::Phoneme* phoneme = nullptr;
};

Replacement spokenText(const SSMLParsedTag& tag)
{
    if (const auto* phoneme = std::get_if<SSMLParsedTag::Phoneme>(&tag.type)) {
        return { Platform::text::toUtf16(phoneme->content), phoneme };
    }
    if (const auto* sub = std::get_if<SSMLParsedTag::Sub>(&tag.type)) {
        return { Platform::text::toUtf16(sub->alias) };
    }
    const auto& sayAs = std::get<SSMLParsedTag::SayAs>(tag.type);
    return { Platform::text::toUtf16(SayAsInterpreter::interpret(sayAs.content, sayAs.interpretAs, sayAs.format)) };
}

} // namespace ssmlProcessing
} // namespace

SSMLProcessingResult SSMLProcessor::process(const std::string& text)
{
    // Ill-formed UTF-8 becomes U+FFFD whether or not the text holds markup,
    // so later steps never see two kinds of broken text.
    LocatedResult located = processLocated(Platform::text::toUtf16(text));
    return { Platform::text::toUtf8(located.text), std::move(located.phoneticOverrides) };
}

SSMLProcessor::LocatedResult SSMLProcessor::processLocated(std::u16string_view text)
{
    // Text without "<" comes back as an unchanged copy with no overrides or content bounds.
    LocatedResult result { std::u16string(text), {}, {}, {} };
    if (text.find(u'<') == std::u16string_view::npos) {
        return result;
    }
    const std::vector<SSMLParsedTag> tags = SSMLTagParser::parse(text);
    std::vector<ssmlProcessing::Replacement> replacements;
    replacements.reserve(tags.size());
    for (const SSMLParsedTag& tag : tags) {
        replacements.push_back(ssmlProcessing::spokenText(tag));
        // The parsed ranges are used as they are, which works only because each element replaced
        // lies after every element still to be replaced.
        result.text.replace(static_cast<std::size_t>(tag.range.location), static_cast<std::size_t>(tag.range.length),
            replacements.back().spoken);
    }
    // Tags run from the last to the first; an element's content now begins
    // where it began, moved by the replacements of the elements before it.
    std::int32_t shift = 0;
    for (std::size_t i = tags.size(); i-- > 0;) {
        // With elements at 0 (length 10, spoken 3) and 20 (length 12, spoken 5), the first starts
        // at 0 and shift becomes -7, so the second starts at 13.
        const std::int32_t start = tags[i].range.location + shift;
        shift += static_cast<std::int32_t>(replacements[i].spoken.size()) - tags[i].range.length;
        const SSMLParsedTag::Phoneme* phoneme = replacements[i].phoneme;
        if (phoneme == nullptr) {
            continue;
        }
        const std::u16string content = Platform::text::toUtf16(phoneme->content);
        // wordIndex starts at 0 and is filled in once all starts are known; the override keeps the
        // content trimmed, while the spoken text keeps it as written.
        result.phoneticOverrides.push_back(
            { 0, tokenizePhonemes(phoneme->ph), TtsCharacters::scalarStrings(phoneme->ph), phoneme->ph,
                Platform::text::toUtf8(
                    Platform::text::trimmed(std::u16string_view(content), Platform::text::TrimmedSet::whitespaces)) });
        result.contentStarts.push_back(start);
        result.contentEnds.push_back(start + static_cast<std::int32_t>(replacements[i].spoken.size()));
    }
    // counts lines up with phoneticOverrides because both follow the order of contentStarts.
    const std::vector<std::int64_t> counts = countWordsBeforeIndexes(result.text, result.contentStarts);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        result.phoneticOverrides[i].wordIndex = counts[i];
    }
    std::vector<std::size_t> order(result.phoneticOverrides.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps text order among overrides with the same word index.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return result.phoneticOverrides[a].wordIndex < result.phoneticOverrides[b].wordIndex;
    });
    // Overrides and both content bounds go through the same permutation, so index i still
    // describes one element.
    LocatedResult sorted { std::move(result.text), {}, {}, {} };
    for (const std::size_t i : order) {
        sorted.phoneticOverrides.push_back(std::move(result.phoneticOverrides[i]));
        sorted.contentStarts.push_back(result.contentStarts[i]);
        sorted.contentEnds.push_back(result.contentEnds[i]);
    }
    return sorted;
}

std::vector<std::int64_t> SSMLProcessor::countWordsBeforeIndexes(
    std::u16string_view text, const std::vector<std::int32_t>& indexes)
{
    std::vector<std::size_t> order(indexes.size());
    std::iota(order.begin(), order.end(), 0);
    // Indexes are visited in ascending order, but each count is written back at the caller's
    // position.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return indexes[a] < indexes[b]; });

    // One pass over the text for all indexes, in ascending order.
    std::vector<std::int64_t> counts(indexes.size(), 0);
    std::int64_t count = 0;
    bool insideWord = false;
    auto next = order.begin();
    for (const std::u16string_view character : TtsCharacters::split(text)) {
        const auto offset = static_cast<std::int32_t>(character.data() - text.data());
        // A word is counted only at the first non-word character after it, so an index inside a
        // word gets that word's number. In "ab cd", offsets 0 to 2 give 0 and 3 to 5 give 1.
        for (; next != order.end() && indexes[*next] <= offset; ++next) {
            counts[*next] = count;
        }
        // Stops once every index has a count. Indexes at or past the end get the final count
        // below, which leaves out a word still open at the end.
        if (next == order.end()) {
            break;
        }
        if (WordAccumulator::isWordCharacter(character)) {
            insideWord = true;
        } else if (insideWord) {
            count += 1;
            insideWord = false;
        }
    }
    for (; next != order.end(); ++next) {
        counts[*next] = count;
    }
    return counts;
}

std::vector<std::string> SSMLProcessor::tokenizePhonemes(const std::string& ph)
{
    const std::string clean(Platform::text::trimmed(std::string_view(ph), Platform::text::TrimmedSet::whitespaces));
    // A ph without a space stays one token, however many symbols it holds.
    if (clean.find(' ') == std::string::npos) {
        return { clean };
    }
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Only the space character splits, and runs of spaces give no empty tokens: "a  b" gives "a"
    // and "b".
    while (start <= clean.size()) {
        const std::size_t end = std::min(clean.find(' ', start), clean.size());
        if (end > start) {
            tokens.push_back(clean.substr(start, end - start));
        }
        start = end + 1;
    }
    return tokens;
}

} // namespace Murmuro
