/*
 * Reads the protocol-buffers wire format by hand. parse scans the top level with nextField, and
 * each length-delimited field 1 is read as a piece message by parsePiece within that field's body
 * bounds; every other field is skipped by its wire type. Every read is checked against the end of
 * the enclosing message, and failures are thrown as ParseError, whose what() text parseErrorName
 * supplies.
 */
#include "Murmuro/pockettts/SentencePieceProto.h"

#include "Platform/text/ValidUtf8.h"

#include <bit>
#include <cstdint>

namespace Murmuro {

namespace {
namespace protobufReading {

using ParseError = SentencePieceProto::ParseError;
using ParseErrorKind = SentencePieceProto::ParseErrorKind;

// Field numbers inside a piece message; field 1 is also the pieces field at the top level, and
// parse reuses this constant for it.
constexpr std::uint64_t textField = 1;
constexpr std::uint64_t scoreField = 2;
constexpr unsigned varintType = 0;
constexpr unsigned fixed64Type = 1;
constexpr unsigned lengthDelimitedType = 2;
constexpr unsigned fixed32Type = 5;
// Nine groups of 7 bits give 63 bits, so a tenth byte can add only bit 63.
constexpr int maxVarintBytes = 10;

// Least significant group first; reading stops at `count`. The tenth byte
// ends the value whatever its high bit says, and only its lowest bit fits.
std::uint64_t readVarint(std::string_view bytes, std::size_t count, std::size_t& offset)
{
    std::uint64_t value = 0;
    for (int index = 0; index < maxVarintBytes; ++index) {
        if (offset >= count) {
            throw ParseError(ParseErrorKind::unexpectedEnd);
        }
        const auto byte = static_cast<std::uint8_t>(bytes[offset++]);
        // The tenth byte must end the varint; only its lowest bit is kept, at bit 63, and any
        // higher bits are dropped.
        if (index == maxVarintBytes - 1) {
            if ((byte & 0x80) != 0) {
                throw ParseError(ParseErrorKind::invalidData);
            }
            return value | (static_cast<std::uint64_t>(byte & 1) << 63);
        }
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return value;
}

struct Field {
    std::uint64_t number = 0;
    unsigned wireType = 0;
    // The body [bodyStart, end); for a varint the varint itself.
    std::size_t bodyStart = 0;
    std::size_t end = 0;
};

// Advances `offset` to the field's end after checking `fixedBytes` fit.
void skipFixed(std::size_t fixedBytes, std::size_t end, std::size_t& offset)
{
    // Comparing against the room left instead of adding to offset avoids overflow, since offset
    // never passes end.
    if (fixedBytes > end - offset) {
        throw ParseError(ParseErrorKind::unexpectedEnd);
    }
    offset += fixedBytes;
}

// Reads the key at `offset` and moves past the whole field, which must end
// by `end`, the end of the enclosing message.
Field nextField(std::string_view bytes, std::size_t end, std::size_t& offset)
{
    const std::uint64_t key = readVarint(bytes, end, offset);
    // A key of 0x0A gives field 1 with wire type 2 (a piece or its text); 0x15 gives field 2 with
    // wire type 5 (the score).
    Field field { .number = key >> 3, .wireType = static_cast<unsigned>(key & 7), .bodyStart = offset };
    switch (field.wireType) {
    case varintType:
        readVarint(bytes, end, offset);
        break;
    case fixed64Type:
        skipFixed(8, end, offset);
        break;
    case lengthDelimitedType: {
        const std::uint64_t length = readVarint(bytes, end, offset);
        field.bodyStart = offset;
        // A huge declared length is caught here before it is added to offset, so it cannot wrap.
        if (length > end - offset) {
            throw ParseError(ParseErrorKind::unexpectedEnd);
        }
        offset += static_cast<std::size_t>(length);
        break;
    }
    case fixed32Type:
        skipFixed(4, end, offset);
        break;
    // Groups (types 3 and 4) and types 6 and 7 have no length this reader can skip.
    default:
        throw ParseError(ParseErrorKind::invalidData);
    }
    field.end = offset;
    return field;
}

float littleEndianFloat(std::string_view bytes, std::size_t start)
{
    std::uint32_t bits = 0;
    // Bytes are taken from the last to the first, so the first byte lands in the low bits whatever
    // the host order; 00 00 80 3F gives 0x3F800000, which is 1.0f.
    for (int index = 3; index >= 0; --index) {
        bits = (bits << 8) | static_cast<std::uint8_t>(bytes[start + static_cast<std::size_t>(index)]);
    }
    return std::bit_cast<float>(bits);
}

// A field with the right number but another wire type is skipped, and the
// last occurrence of a field wins.
SentencePieceProto::Piece parsePiece(std::string_view bytes, std::size_t start, std::size_t end)
{
    SentencePieceProto::Piece piece;
    // Bounded by the piece's own end, so a field cannot run into the next top-level entry.
    for (std::size_t offset = start; offset < end;) {
        const Field field = nextField(bytes, end, offset);
        if (field.number == textField && field.wireType == lengthDelimitedType) {
            const std::string_view text = bytes.substr(field.bodyStart, field.end - field.bodyStart);
            if (!Platform::text::isValidUtf8(text)) {
                throw ParseError(ParseErrorKind::invalidUtf8);
            }
            // The text is copied into the piece, so it outlives the input bytes.
            piece.piece = text;
        } else if (field.number == scoreField && field.wireType == fixed32Type) {
            piece.score = littleEndianFloat(bytes, field.bodyStart);
        }
    }
    return piece;
}

const char* parseErrorName(ParseErrorKind kind)
{
    switch (kind) {
    case ParseErrorKind::invalidData:
        return "ParseError.invalidData";
    case ParseErrorKind::unexpectedEnd:
        return "ParseError.unexpectedEnd";
    case ParseErrorKind::invalidUtf8:
        return "ParseError.invalidUtf8";
    }
    // Reached only for a value outside the listed kinds.
    return "ParseError";
}

} // namespace protobufReading
} // namespace

SentencePieceProto::ParseError::ParseError(Kind kind)
    : KindedError(kind, protobufReading::parseErrorName(kind))
{
}

std::vector<SentencePieceProto::Piece> SentencePieceProto::parse(std::string_view bytes)
{
    std::vector<Piece> pieces;
    // A piece message with no fields still yields a Piece, with empty text and a score of 0.
    for (std::size_t offset = 0; offset < bytes.size();) {
        const auto field = protobufReading::nextField(bytes, bytes.size(), offset);
        if (field.number == protobufReading::textField && field.wireType == protobufReading::lengthDelimitedType) {
            pieces.push_back(protobufReading::parsePiece(bytes, field.bodyStart, field.end));
        }
    }
    return pieces;
}

} // namespace Murmuro
