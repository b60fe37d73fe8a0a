/*
 * Appends protocol-buffers pieces to one growing byte string. Each method returns the writer so
 * that calls chain, and nothing checks that the result is a valid message.
 */
#include "Murmuro/testing/ProtobufWriter.h"

#include <bit>

namespace Murmuro::testing {

ProtobufWriter& ProtobufWriter::varint(std::uint64_t value)
{
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02. The do-while writes 0 as a single 0x00.
    do {
        const auto group = static_cast<char>(value & 0x7F);
        value >>= 7;
        bytes_ += value == 0 ? group : static_cast<char>(group | 0x80);
    } while (value != 0);
    return *this;
}

ProtobufWriter& ProtobufWriter::key(std::uint64_t field, unsigned wireType)
{
    // Field 1 with lengthDelimitedType gives 0x0A. wireType is not masked.
    return varint((field << 3) | wireType);
}

ProtobufWriter& ProtobufWriter::bytesField(std::uint64_t field, std::string_view body)
{
    key(field, lengthDelimitedType).varint(body.size());
    bytes_ += body;
    return *this;
}

ProtobufWriter& ProtobufWriter::floatField(std::uint64_t field, float value)
{
    key(field, fixed32Type);
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Lowest byte first, which makes the encoding little-endian.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_ += static_cast<char>((bits >> shift) & 0xFF);
    }
    return *this;
}

ProtobufWriter& ProtobufWriter::raw(std::string_view bytes)
{
    bytes_ += bytes;
    return *this;
}

} // namespace Murmuro::testing
