#pragma once

#include "Murmuro/tts-text/SSMLParsedTag.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace Murmuro {

// Finds the SSML phoneme, sub and say-as elements written inline in a text
// with regular expressions: no XML parser, no root element, element and
// attribute names in any case, contents without "<" (so never nested). Any
// other markup is left alone.
class SSMLTagParser {
public:
    // The elements, sorted by start, the one that starts last first. An element
    // without its required attribute (ph, alias, interpret-as) is not one.
    static std::vector<SSMLParsedTag> parse(std::u16string_view text);

private:
    // Builds the tag of one match from its attribute text and content.
    using TagBuilder = std::function<std::optional<SSMLParsedTag::TagType>(
        std::u16string_view attributes, std::u16string_view content)>;

    static std::vector<SSMLParsedTag> enumerateMatches(
        const Platform::text::Regex& pattern, std::u16string_view text, const TagBuilder& createTagType);
};

} // namespace Murmuro
