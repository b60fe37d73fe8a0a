#pragma once

#include "Platform/Bytes.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Platform::crypto {

// SHA-256 digests, as 32 raw bytes or as 64 lower-case hexadecimal digits.
class Sha256 {
public:
    static constexpr std::size_t digestSize = 32;

    static Bytes hash(std::span<const std::uint8_t> data);
    static Bytes hash(std::string_view text);

    static std::string hexDigest(std::span<const std::uint8_t> data);
    static std::string hexDigest(std::string_view text);

    // Lower-case hexadecimal text of any bytes, two digits per byte.
    static std::string hex(std::span<const std::uint8_t> bytes);
};

} // namespace Platform::crypto
