#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Murmuro::testing {

// Writes protocol-buffers bytes field by field, well-formed or not: tests
// build SentencePiece models with it, and the truncated and malformed
// inputs a reader must refuse.
class ProtobufWriter {
public:
    enum WireType : unsigned {
        varintType = 0,
        fixed64Type = 1,
        lengthDelimitedType = 2,
        startGroupType = 3,
        endGroupType = 4,
        fixed32Type = 5,
    };

    ProtobufWriter& varint(std::uint64_t value);
    ProtobufWriter& key(std::uint64_t field, unsigned wireType);
    // Key, length and body.
    ProtobufWriter& bytesField(std::uint64_t field, std::string_view body);
    // Key and four little-endian bytes.
    ProtobufWriter& floatField(std::uint64_t field, float value);
    // Anything, as is.
    ProtobufWriter& raw(std::string_view bytes);

    const std::string& bytes() const noexcept { return bytes_; }

private:
    std::string bytes_;
};

} // namespace Murmuro::testing
