#pragma once

#include "Platform/text/Regex.h"

#include <optional>
#include <string>
#include <variant>

namespace Murmuro {

// One SSML element found in the text of a synthesis request.
struct SSMLParsedTag {
    // <phoneme alphabet="..." ph="...">content</phoneme>; the alphabet
    // defaults to "ipa" and plays no part in reading.
    struct Phoneme {
        std::string alphabet;
        std::string ph;
        std::string content;
        bool operator==(const Phoneme&) const = default;
    };
    // <sub alias="...">content</sub>
    struct Sub {
        std::string alias;
        std::string content;
        bool operator==(const Sub&) const = default;
    };
    // <say-as interpret-as="..." format="...">content</say-as>
    struct SayAs {
        std::string interpretAs;
        std::optional<std::string> format;
        std::string content;
        bool operator==(const SayAs&) const = default;
    };
    using TagType = std::variant<Phoneme, Sub, SayAs>;

    TagType type;
    // The whole element, from the "<" of its opening tag to the ">" of its
    // closing tag, in UTF-16 units. Contents are as written.
    Platform::text::Regex::Range range;

    bool operator==(const SSMLParsedTag&) const = default;
};

} // namespace Murmuro
