/*
 * Finds phoneme, sub and say-as elements with three case-insensitive regular expressions, each
 * compiled once on first use. parse runs each pattern through enumerateMatches, which hands every
 * match's attribute text (group 1) and content (group 2) to a builder. A builder returns nullopt
 * when the element's required attribute is missing, and that match is dropped. The three lists are
 * joined and sorted by start, the last element first, so a caller can replace elements back to
 * front without shifting the offsets of those still to be replaced.
 */
#include "Murmuro/tts-text/SSMLTagParser.h"

#include "Platform/text/Utf16Conversion.h"

#include <algorithm>

namespace Murmuro {

namespace {
namespace ssmlPatterns {

using Platform::text::Regex;

const Regex& phonemePattern()
{
    // The "\s+" after the name means an element with no attributes, such as
    // "<phoneme>x</phoneme>", never matches, and "[^<]*" means content holding any markup is not
    // matched at all.
    static const Regex pattern(u"<phoneme\\s+([^>]+)>([^<]*)</phoneme>", Regex::caseInsensitive);
    return pattern;
}

const Regex& subPattern()
{
    static const Regex pattern(u"<sub\\s+([^>]+)>([^<]*)</sub>", Regex::caseInsensitive);
    return pattern;
}

const Regex& sayAsPattern()
{
    static const Regex pattern(u"<say-as\\s+([^>]+)>([^<]*)</say-as>", Regex::caseInsensitive);
    return pattern;
}

Regex attributePattern(std::u16string_view name)
{
    // The name goes into the pattern as written; "\b" keeps "ph" from matching at the end of a
    // longer name such as "graph". A value stops at the first quote of either kind, so ph="a'b" is
    // read as "a".
    return Regex(u"\\b" + std::u16string(name) + u"\\s*=\\s*[\"']([^\"']*)[\"']", Regex::caseInsensitive);
}

// The value of the first match of an attribute pattern, possibly empty.
std::optional<std::string> attribute(const Regex& pattern, std::u16string_view attributes)
{
    // Only the first match counts, so when an attribute is written twice the first value is used.
    const std::vector<Regex::Match> matches = pattern.matches(attributes);
    if (matches.empty()) {
        return std::nullopt;
    }
    // Range offsets are UTF-16 units, which is why the value is cut from the UTF-16 attribute text
    // before being converted to UTF-8.
    const Regex::Range value = matches.front().ranges[1];
    return Platform::text::toUtf8(
        attributes.substr(static_cast<std::size_t>(value.location), static_cast<std::size_t>(value.length)));
}

std::optional<std::string> ph(std::u16string_view attributes)
{
    // Each attribute pattern is a function-local static, built once and shared by all later calls.
    static const Regex pattern = attributePattern(u"ph");
    return attribute(pattern, attributes);
}

std::optional<std::string> alphabet(std::u16string_view attributes)
{
    static const Regex pattern = attributePattern(u"alphabet");
    return attribute(pattern, attributes);
}

std::optional<std::string> alias(std::u16string_view attributes)
{
    static const Regex pattern = attributePattern(u"alias");
    return attribute(pattern, attributes);
}

std::optional<std::string> interpretAs(std::u16string_view attributes)
{
    static const Regex pattern = attributePattern(u"interpret-as");
    return attribute(pattern, attributes);
}

std::optional<std::string> format(std::u16string_view attributes)
{
    static const Regex pattern = attributePattern(u"format");
    return attribute(pattern, attributes);
}

std::optional<SSMLParsedTag::TagType> phonemeTag(std::u16string_view attributes, std::u16string_view content)
{
    std::optional<std::string> phonemes = ph(attributes);
    if (!phonemes) {
        return std::nullopt;
    }
    // Without an alphabet attribute the alphabet is "ipa"; an alphabet written as "" stays empty,
    // because a present value replaces the default.
    return SSMLParsedTag::Phoneme { alphabet(attributes).value_or("ipa"), std::move(*phonemes),
        Platform::text::toUtf8(content) };
}

std::optional<SSMLParsedTag::TagType> subTag(std::u16string_view attributes, std::u16string_view content)
{
    std::optional<std::string> spoken = alias(attributes);
    if (!spoken) {
        return std::nullopt;
    }
    // An empty alias="" still yields a tag, since only the attribute's absence is rejected.
    return SSMLParsedTag::Sub { std::move(*spoken), Platform::text::toUtf8(content) };
}

std::optional<SSMLParsedTag::TagType> sayAsTag(std::u16string_view attributes, std::u16string_view content)
{
    std::optional<std::string> interpretation = interpretAs(attributes);
    if (!interpretation) {
        return std::nullopt;
    }
    // format stays nullopt when the element has none.
    return SSMLParsedTag::SayAs { std::move(*interpretation), format(attributes), Platform::text::toUtf8(content) };
}

} // namespace ssmlPatterns
} // namespace

std::vector<SSMLParsedTag> SSMLTagParser::parse(std::u16string_view text)
{
    std::vector<SSMLParsedTag> tags = enumerateMatches(ssmlPatterns::phonemePattern(), text, ssmlPatterns::phonemeTag);
    for (SSMLParsedTag& tag : enumerateMatches(ssmlPatterns::subPattern(), text, ssmlPatterns::subTag)) {
        tags.push_back(std::move(tag));
    }
    for (SSMLParsedTag& tag : enumerateMatches(ssmlPatterns::sayAsPattern(), text, ssmlPatterns::sayAsTag)) {
        tags.push_back(std::move(tag));
    }
    // Descending start offsets: elements at 40, 5 and 20 come out as 40, 20, 5.
    std::stable_sort(tags.begin(), tags.end(),
        [](const SSMLParsedTag& a, const SSMLParsedTag& b) { return a.range.location > b.range.location; });
    return tags;
}

std::vector<SSMLParsedTag> SSMLTagParser::enumerateMatches(
    const Platform::text::Regex& pattern, std::u16string_view text, const TagBuilder& createTagType)
{
    std::vector<SSMLParsedTag> tags;
    for (const Platform::text::Regex::Match& match : pattern.matches(text)) {
        const auto part = [&](const Platform::text::Regex::Range& range) {
            return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
        };
        // Group 1 is the attribute text and group 2 the content; the whole match range is what a
        // caller replaces.
        if (std::optional<SSMLParsedTag::TagType> type = createTagType(part(match.ranges[1]), part(match.ranges[2]))) {
            tags.push_back({ std::move(*type), match.range() });
        }
    }
    return tags;
}

} // namespace Murmuro
