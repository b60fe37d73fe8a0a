/*
 * Tests splitting on one character with empty pieces dropped, and joining with a separator. Only
 * the split character counts, so a newline stays inside a piece.
 */
#include "Platform/text/SplitText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Platform::text::joined;
using Platform::text::splitOmittingEmpty;
using Pieces = std::vector<std::string_view>;

TEST(SplitText, SplitsLeavingOutEmptyPiecesAndJoinsBack)
{
    const struct {
        std::string text;
        Pieces pieces;
    } cases[] = {
        { "", {} },
        { "   ", {} },
        { "a", { "a" } },
        { "  a  b ", { "a", "b" } },
        { "a\nb c", { "a\nb", "c" } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitOmittingEmpty(c.text, ' '), c.pieces) << c.text;
    }
    EXPECT_EQ(joined(Pieces { "a", "b", "c" }, ", "), "a, b, c");
    // Empty pieces are still joined, so an empty first element leaves the result starting with the
    // separator.
    EXPECT_EQ(joined(std::vector<std::string> { "", "x" }, " "), " x");
    EXPECT_EQ(joined(Pieces {}, " "), "");
}
