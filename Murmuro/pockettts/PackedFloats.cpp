/*
 * Converts between byte strings and floats stored as packed little-endian 32-bit values. On
 * little-endian hosts each direction is a single memcpy of 4 bytes per float. Elsewhere, each
 * float's bits are assembled or split byte by byte, least significant byte first.
 */
#include "Murmuro/pockettts/PackedFloats.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace Murmuro {

// An empty span may point nowhere, which memcpy must not be handed: empty
// spans copy nothing.

void PackedFloats::read(std::string_view bytes, std::span<float> destination)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (!destination.empty()) {
            // Copies 4 × destination.size() bytes; bytes must hold at least that many.
            std::memcpy(destination.data(), bytes.data(), destination.size_bytes());
        }
    } else {
        for (std::size_t index = 0; index < destination.size(); ++index) {
            std::uint32_t bits = 0;
            // Bytes are read from the fourth down to the first, so the first byte ends lowest. For
            // example, 00 00 80 3F gives 0x3F800000, which is 1.0f.
            for (std::size_t byte = 4; byte-- > 0;) {
                bits = (bits << 8) | static_cast<std::uint8_t>(bytes[index * 4 + byte]);
            }
            destination[index] = std::bit_cast<float>(bits);
        }
    }
}

std::vector<float> PackedFloats::read(std::string_view bytes, std::size_t count)
{
    // Sized to count before filling, so the span overload writes into every element.
    std::vector<float> values(count);
    read(bytes, std::span(values));
    return values;
}

std::string PackedFloats::write(std::span<const float> values)
{
    // Pre-sized at 4 bytes per float, so both branches write in place.
    std::string bytes(values.size_bytes(), '\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) {
            std::memcpy(bytes.data(), values.data(), values.size_bytes());
        }
    } else {
        for (std::size_t index = 0; index < values.size(); ++index) {
            const auto bits = std::bit_cast<std::uint32_t>(values[index]);
            for (std::size_t byte = 0; byte < 4; ++byte) {
                // Byte 0 takes the lowest 8 bits, matching the little-endian read.
                bytes[index * 4 + byte] = static_cast<char>((bits >> (8 * byte)) & 0xFF);
            }
        }
    }
    return bytes;
}

} // namespace Murmuro
