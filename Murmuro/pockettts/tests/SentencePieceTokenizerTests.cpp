/*
 * Table-driven tests of SentencePieceTokenizer. Each test builds the tokenizer from serialized
 * model bytes, either from sentencePieceModel's list of text and score pairs or written field by
 * field with ProtobufWriter, and compares encode's ids or the lookup results against expected
 * values. Together they cover scoring and tie-breaking between segmentations, uncovered characters
 * and invalid UTF-8, duplicate and textless pieces, control pieces, piece length counted in
 * Unicode scalars, and a malformed model's error reaching the caller.
 */
#include "Murmuro/pockettts/SentencePieceTokenizer.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/ProtobufWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Murmuro::SentencePieceProto;
using Murmuro::SentencePieceTokenizer;
using Murmuro::testing::sentencePieceModel;
using Ids = std::vector<SentencePieceTokenizer::TokenId>;

// U+2581 in UTF-8, the marker the cases expect for each U+0020 and once more at the start of the
// text: " " encodes as {0, 0} and "a b\tb" as {0, 1, 0, 2, 3, 2}, where the tab stays itself.
const std::string marker = "\u2581";

// A piece's id is its position in the list given to sentencePieceModel, as the id comments above
// each model show.
TEST(SentencePieceTokenizerTests, EncodesByTheBestSegmentation)
{
    // Ids: ▁ 0, a 1, b 2, \t 3.
    const std::string characters = sentencePieceModel({ { marker, -1 }, { "a", -1 }, { "b", -1 }, { "\t", -1 } });
    // ▁ + a and ▁a tie in single precision (1 + 2^-24 rounds to 1), not in
    // double; the tie keeps the longer last piece.
    const std::string tie
        = sentencePieceModel({ { marker, 1.0f }, { "a", std::ldexp(1.0f, -24) }, { marker + "a", 1.0f } });
    // Ids: ▁ 0, a 1, b 2, 300 a's 3, 299 a's and a c 4.
    const std::string longPieces = sentencePieceModel({ { marker, -1 }, { "a", -1 }, { "b", -1 },
        { std::string(300, 'a'), -2 }, { std::string(299, 'a') + "c", -2 } });
    // Concatenates id lists in order, so an expected run such as the marker, 299 copies of id 1
    // and then b can be written without spelling out every id.
    const auto around = [](std::initializer_list<Ids> parts) {
        Ids ids;
        for (const Ids& part : parts) {
            ids.insert(ids.end(), part.begin(), part.end());
        }
        return ids;
    };
    // Scores add along a segmentation and the highest total wins. For "ab", ▁ab at -2.5 beats ▁ +
    // a + b at -1 × 3 = -3, while at -3.5 the three single pieces win. In "a?b", the unmatched '?'
    // makes the whole text fall back to single pieces and drop it, so ▁a at 5.0 goes unused.
    const struct {
        const char* what;
        std::string model;
        std::string text;
        Ids ids;
    } cases[] = {
        { "empty text", characters, "", {} },
        { "a single space is two markers", characters, " ", { 0, 0 } },
        { "only U+0020 becomes a marker", characters, "a b\tb", { 0, 1, 0, 2, 3, 2 } },
        { "a better whole piece wins",
            sentencePieceModel({ { marker, -1 }, { "a", -1 }, { "b", -1 }, { marker + "ab", -2.5f } }), "ab", { 3 } },
        { "better single pieces win",
            sentencePieceModel({ { marker, -1 }, { "a", -1 }, { "b", -1 }, { marker + "ab", -3.5f } }), "ab",
            { 0, 1, 2 } },
        { "equal single-precision totals keep the longest last piece", tie, "a", { 2 } },
        { "one uncovered character sends the whole text through the fallback and is dropped",
            sentencePieceModel({ { marker, -1 }, { "a", -1 }, { "b", -1 }, { marker + "a", 5.0f } }), "a?b",
            { 0, 1, 2 } },
        { "invalid UTF-8 is an uncovered character", characters, "a\xC3", { 0, 1 } },
        { "a duplicated text takes the later id", sentencePieceModel({ { marker, -1 }, { "a", -1 }, { "a", -1 } }), "a",
            { 0, 2 } },
        { "a piece without text never matches but takes an id",
            sentencePieceModel({ { "", 9 }, { marker, -1 }, { "a", -1 } }), "a", { 1, 2 } },
        { "a model without pieces gives nothing", "", "abc", {} },
        { "a long piece is found where the text spells it", longPieces, std::string(300, 'a') + "b", { 0, 3, 2 } },
        { "a long piece sharing another's prefix", longPieces, std::string(299, 'a') + "c", { 0, 4 } },
        { "a long piece spelled but for its last letter is not", longPieces, std::string(299, 'a') + "b",
            around({ { 0 }, Ids(299, 1), { 2 } }) },
    };
    // Each case builds its own tokenizer from its model. The text after << names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(SentencePieceTokenizer(c.model).encode(c.text), c.ids) << c.what;
    }
}

TEST(SentencePieceTokenizerTests, ControlPiecesMatchTextThatSpellsThem)
{
    using Murmuro::testing::ProtobufWriter;
    // The piece is written by hand so it can carry field 3 with value 3 next to its text "<s>" and
    // score 0, which sentencePieceModel's text and score pairs cannot express.
    const std::string control = ProtobufWriter()
                                    .bytesField(1, "<s>")
                                    .floatField(2, 0.0f)
                                    .key(3, ProtobufWriter::varintType)
                                    .varint(3)
                                    .bytes();
    // The hand-written piece comes first in field 1, so it takes id 0 and the marker appended raw
    // after it takes id 1.
    const std::string model
        = ProtobufWriter().bytesField(1, control).raw(sentencePieceModel({ { marker, -1 } })).bytes();
    // The leading marker comes first, then the control piece matched like ordinary text: {1, 0}.
    EXPECT_EQ(SentencePieceTokenizer(model).encode("<s>"), (Ids { 1, 0 }));
}

TEST(SentencePieceTokenizerTests, KeepsPiecesAndMeasuresThemInScalars)
{
    // The first piece is three scalars but seven UTF-8 bytes (3 + 2 + 2), and the emoji is one
    // scalar of four bytes, so lengths must be counted in scalars for the maximum to be 3.
    const SentencePieceTokenizer tokenizer(
        sentencePieceModel({ { marker + "\u00E9\u00E9", -1 }, { "a", -1 }, { "a", -2 }, { "\U0001F600", 0 } }));
    EXPECT_EQ(tokenizer.maxPieceLength(), 3u);
    EXPECT_EQ(tokenizer.pieces().size(), 4u);
    // Of the two "a" pieces, at ids 1 and 2, lookup returns the later one.
    EXPECT_EQ(tokenizer.pieceId("a"), 2);
    EXPECT_EQ(tokenizer.pieceId("b"), std::nullopt);
    // The text's leading marker joins "éé" to spell the first piece, so it encodes as that single
    // id.
    EXPECT_EQ(tokenizer.encode("\u00E9\u00E9"), (Ids { 0 }));
    EXPECT_EQ(SentencePieceTokenizer("").maxPieceLength(), 0u);
}

TEST(SentencePieceTokenizerTests, AMalformedModelFailsWithTheReadersError)
{
    // The tokenizer lets the proto reader's own exception type through.
    EXPECT_THROW(SentencePieceTokenizer("\x0A\x05"), SentencePieceProto::ParseError);
}

} // namespace
