#pragma once

#include <cstdint>
#include <string>

namespace Platform::ml {

// Bytes tests write into a model archive's records by hand.

// `number` as the 4 little-endian bytes a pickle and a zip archive store it
// in.
inline std::string fourBytes(std::uint32_t number)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((number >> shift) & 0xff);
    }
    return bytes;
}

// `part`, `times` over.
inline std::string repeated(const std::string& part, int times)
{
    std::string bytes;
    bytes.reserve(part.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        bytes += part;
    }
    return bytes;
}

} // namespace Platform::ml
