#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// How data sits in a defaults file: standard base64 (RFC 4648 alphabet, "+"
// and "/"), padded with "=" to whole groups of four, on one line.
class DefaultsBase64 {
public:
    static std::string encode(const std::vector<std::uint8_t>& data);

    // Strict: none for text whose length is no multiple of four, that holds
    // anything outside the alphabet (whitespace and line breaks included), or
    // "=" anywhere but as one or two final characters. Bits that padding
    // leaves over in the last digit are ignored.
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
};

} // namespace Platform
