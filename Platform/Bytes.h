#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// An owned run of raw bytes: keys, sealed files, secrets.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesFromString(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string stringFromBytes(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace Platform
