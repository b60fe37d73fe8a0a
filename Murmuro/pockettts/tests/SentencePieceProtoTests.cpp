/*
 * Tests the SentencePiece model reader. parse walks the protobuf wire format and takes each
 * length-delimited top-level field 1 as a piece message. From each piece it reads field 1 as text
 * and a 32-bit field 2 as the score, skipping every other field by its wire type. Pieces come back
 * in file order, one per piece message. Malformed input raises ParseError: unexpectedEnd for data
 * cut short, invalidData for group or unknown wire types and overlong varints, invalidUtf8 for bad
 * piece text.
 */
#include "Murmuro/pockettts/SentencePieceProto.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/ProtobufWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Murmuro::SentencePieceProto;
using Murmuro::testing::ProtobufWriter;
using Piece = SentencePieceProto::Piece;
using ParseErrorKind = SentencePieceProto::ParseErrorKind;
using namespace std::string_view_literals;

// One piece message, with the text in field 1 and the score in field 2.
std::string pieceMessage(const std::string& text, float score)
{
    return ProtobufWriter().bytesField(1, text).floatField(2, score).bytes();
}

// Wraps a piece body as top-level field 1, giving a model of a single piece.
std::string modelOf(const std::string& pieceBody)
{
    return ProtobufWriter().bytesField(1, pieceBody).bytes();
}

TEST(SentencePieceProtoTests, ReadsPiecesInFileOrderAndSkipsWhatItDoesNotUse)
{
    // A repeated field keeps its last value. A piece with neither field still yields an entry with
    // empty text and score 0.0, so later pieces keep their positions. Fields of the wrong wire
    // type are skipped instead of read. A ten-byte varint is the longest accepted.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Piece> pieces;
    } cases[] = {
        { "empty input", "", {} },
        { "pieces in order", Murmuro::testing::sentencePieceModel({ { "\u2581a", -1.5f }, { "b", 2.0f } }),
            { { "\u2581a", -1.5f }, { "b", 2.0f } } },
        { "other top-level fields of every wire type",
            ProtobufWriter()
                .key(2, ProtobufWriter::varintType)
                .varint(300)
                .bytesField(3, "trainer spec")
                .key(4, ProtobufWriter::fixed64Type)
                .raw("12345678")
                .key(5, ProtobufWriter::fixed32Type)
                .raw("1234")
                .bytesField(1, pieceMessage("x", 1.0f))
                .bytes(),
            { { "x", 1.0f } } },
        { "a top-level field 1 that is no message is skipped",
            ProtobufWriter()
                .key(1, ProtobufWriter::varintType)
                .varint(7)
                .bytesField(1, pieceMessage("y", 0.5f))
                .bytes(),
            { { "y", 0.5f } } },
        { "the piece type (field 3) is skipped, control pieces stay pieces",
            modelOf(ProtobufWriter()
                        .bytesField(1, "<s>")
                        .floatField(2, 0.0f)
                        .key(3, ProtobufWriter::varintType)
                        .varint(3)
                        .bytes()),
            { { "<s>", 0.0f } } },
        { "a score sent as wire type 1 is skipped and stays 0.0",
            modelOf(ProtobufWriter()
                        .bytesField(1, "a")
                        .key(2, ProtobufWriter::fixed64Type)
                        .raw("\x00\x00\x00\x00\x00\x00\xF0\x3F"sv)
                        .bytes()),
            { { "a", 0.0f } } },
        { "a text sent as a varint is skipped",
            modelOf(ProtobufWriter().key(1, ProtobufWriter::varintType).varint(97).floatField(2, 3.0f).bytes()),
            { { "", 3.0f } } },
        { "the last of a repeated field wins",
            modelOf(ProtobufWriter()
                        .bytesField(1, "first")
                        .floatField(2, 1.0f)
                        .bytesField(1, "last")
                        .floatField(2, -2.0f)
                        .bytes()),
            { { "last", -2.0f } } },
        { "a piece without fields still takes up an id",
            ProtobufWriter().bytesField(1, "").bytesField(1, pieceMessage("z", 4.0f)).bytes(),
            { { "", 0.0f }, { "z", 4.0f } } },
        { "a ten-byte varint whose tenth byte is 1 is read",
            ProtobufWriter()
                .key(2, ProtobufWriter::varintType)
                .raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01")
                .bytesField(1, pieceMessage("v", 1.0f))
                .bytes(),
            { { "v", 1.0f } } },
    };
    for (const auto& c : cases) {
        // The parsed vector must match element for element, in order.
        EXPECT_EQ(SentencePieceProto::parse(c.bytes), c.pieces) << c.what;
    }
}

TEST(SentencePieceProtoTests, RefusesTruncatedAndMalformedInput)
{
    const std::string piece = pieceMessage("abc", 1.0f);
    // A valid one-piece model, cut by one byte in the table below.
    const std::string model = modelOf(piece);
    // key(n, t) writes any field number and wire type, so the rows can hold lengths and types a
    // well-formed writer would not produce. The row with a length of ~0 expects unexpectedEnd even
    // though adding that length to the position would overflow. In the row where a field runs past
    // its piece, the piece is 3 bytes long but its inner field claims 5. The bytes that follow in
    // the outer buffer do not count, because the piece's own end bounds the read.
    const struct {
        const char* what;
        std::string bytes;
        ParseErrorKind error;
    } cases[] = {
        { "ends inside a key", "\x80", ParseErrorKind::unexpectedEnd },
        { "ends inside a length", ProtobufWriter().key(1, 2).raw("\x85").bytes(), ParseErrorKind::unexpectedEnd },
        { "a length past the end", ProtobufWriter().key(1, 2).varint(9).raw("abc").bytes(),
            ParseErrorKind::unexpectedEnd },
        { "a length too large to form a position", ProtobufWriter().key(3, 2).varint(~0ull).raw("abc").bytes(),
            ParseErrorKind::unexpectedEnd },
        { "a model cut inside its last piece", model.substr(0, model.size() - 1), ParseErrorKind::unexpectedEnd },
        { "a fixed 64-bit field cut short", ProtobufWriter().key(4, 1).raw("1234567").bytes(),
            ParseErrorKind::unexpectedEnd },
        { "a fixed 32-bit field cut short", ProtobufWriter().key(4, 5).raw("123").bytes(),
            ParseErrorKind::unexpectedEnd },
        { "a piece field running past its piece",
            ProtobufWriter()
                .key(1, 2)
                .varint(3)
                .raw(ProtobufWriter().key(1, 2).varint(5).bytes())
                .raw("xabcde")
                .bytes(),
            ParseErrorKind::unexpectedEnd },
        { "a piece's score cut by the piece's end",
            ProtobufWriter().bytesField(1, ProtobufWriter().key(2, 5).raw("12").bytes()).raw("34").bytes(),
            ParseErrorKind::unexpectedEnd },
        { "start group", ProtobufWriter().key(2, ProtobufWriter::startGroupType).bytes(), ParseErrorKind::invalidData },
        { "end group", ProtobufWriter().key(2, ProtobufWriter::endGroupType).bytes(), ParseErrorKind::invalidData },
        { "wire type 6", ProtobufWriter().key(2, 6).bytes(), ParseErrorKind::invalidData },
        { "wire type 7 inside a piece", modelOf(ProtobufWriter().key(3, 7).bytes()), ParseErrorKind::invalidData },
        { "an eleven-byte varint",
            ProtobufWriter().key(2, 0).raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x81\x01").bytes(),
            ParseErrorKind::invalidData },
        { "invalid UTF-8 in a piece", modelOf(pieceMessage("a\xC3", 1.0f)), ParseErrorKind::invalidUtf8 },
        { "an encoded surrogate in a piece", modelOf(pieceMessage("\xED\xA0\x80", 1.0f)), ParseErrorKind::invalidUtf8 },
    };
    for (const auto& c : cases) {
        // thrown stays empty when parse returns normally, so a row that parses without error fails
        // against its expected kind.
        std::optional<ParseErrorKind> thrown;
        try {
            SentencePieceProto::parse(c.bytes);
        } catch (const SentencePieceProto::ParseError& error) {
            thrown = error.kind();
        }
        EXPECT_EQ(thrown, c.error) << c.what;
    }
}

TEST(SentencePieceProtoTests, ParseErrorsNameTheirCase)
{
    // what() gives "ParseError." followed by the kind's name.
    EXPECT_STREQ(SentencePieceProto::ParseError(ParseErrorKind::invalidData).what(), "ParseError.invalidData");
    EXPECT_STREQ(SentencePieceProto::ParseError(ParseErrorKind::unexpectedEnd).what(), "ParseError.unexpectedEnd");
    EXPECT_STREQ(SentencePieceProto::ParseError(ParseErrorKind::invalidUtf8).what(), "ParseError.invalidUtf8");
    // Two errors of the same kind compare equal.
    EXPECT_EQ(SentencePieceProto::ParseError(ParseErrorKind::invalidData),
        SentencePieceProto::ParseError(ParseErrorKind::invalidData));
}

} // namespace
