/*
 * Checks how ProgressValueParts reads a progress value such as "12/30". pieces drops leading
 * slashes, cuts at the next slash, and keeps the rest, slashes and all, as the second piece,
 * dropping that piece when it is empty. number reads a piece as a strict signed decimal 64-bit
 * integer and gives 0 for anything else. of uses two pieces as the count and the slash-led limit
 * text. It flags the value over its limit when the count's number is strictly greater than the
 * limit's; with fewer pieces the value is kept whole.
 */
#include "Corvale/review-ui/ProgressValueParts.h"

#include <gtest/gtest.h>

#include <limits>

namespace progress_value_parts_tests {

using Corvale::ProgressValueParts;

TEST(ProgressValuePartsTest, ACountAgainstItsLimitOrTheWholeValue)
{
    struct Case {
        const char* value;
        bool isCountAgainstLimit;
        const char* count;
        const char* limitText;
        bool isOverLimit;
    };
    // Over-limit compares numbers, not texts. "5/abc" is 5 against 0 and so over, "abc/5" is 0
    // against 5 and not over, and "30/30" is equal and not over.
    const Case cases[] = {
        { "12/30", true, "12", "/30", false },
        { "30/30", true, "30", "/30", false },
        { "35/30", true, "35", "/30", true },
        // A piece that is not a number counts as 0.
        { "5/abc", true, "5", "/abc", true },
        { "abc/5", true, "abc", "/5", false },
        { "1/2/3", true, "1", "/2/3", true },
        { "-5/3", true, "-5", "/3", false },
        { "+7/3", true, "+7", "/3", true },
        { " 5/3", true, " 5", "/3", false },
        { "5/ 3", true, "5", "/ 3", true },
        { "0/-1", true, "0", "/-1", true },
        // Twenty digits overflow 64 bits and count as 0.
        { "12345678901234567890/30", true, "12345678901234567890", "/30", false },
        { "30/12345678901234567890", true, "30", "/12345678901234567890", true },
        { "9223372036854775807/9223372036854775806", true, "9223372036854775807", "/9223372036854775806", true },
        // A leading empty piece is dropped before the split.
        { "/12/30", true, "12", "/30", false },
        { "12//", true, "12", "//", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ProgressValueParts parts = ProgressValueParts::of(QString::fromUtf8(c.value));
        EXPECT_TRUE(parts.isCountAgainstLimit);
        EXPECT_EQ(parts.count, QString::fromUtf8(c.count));
        EXPECT_EQ(parts.limitText, QString::fromUtf8(c.limitText));
        EXPECT_EQ(parts.isOverLimit, c.isOverLimit);
        // A split value leaves whole empty, since count and limitText are shown instead.
        EXPECT_TRUE(parts.whole.isEmpty());
    }
}

TEST(ProgressValuePartsTest, ValuesWithoutTwoPiecesAreShownWhole)
{
    // Each of these gives fewer than two pieces. "12/" loses its empty tail, "//30" keeps only
    // "30", and "" or "/" give none.
    for (const char* value : { "/30", "12/", "全部", "", "12", "/", "//", "//30", "80", "abc" }) {
        SCOPED_TRACE(value);
        const ProgressValueParts parts = ProgressValueParts::of(QString::fromUtf8(value));
        EXPECT_FALSE(parts.isCountAgainstLimit);
        EXPECT_FALSE(parts.isOverLimit);
        EXPECT_EQ(parts.whole, QString::fromUtf8(value));
        EXPECT_TRUE(parts.count.isEmpty());
        EXPECT_TRUE(parts.limitText.isEmpty());
    }
}

TEST(ProgressValuePartsTest, PiecesSplitAtTheFirstSlashAfterANonEmptyPiece)
{
    struct Case {
        const char* value;
        QStringList expected;
    };
    // "a//b" shows the cut is made only at the first slash after a piece; the second slash stays
    // in "/b".
    const Case cases[] = {
        { "12/30", { "12", "30" } },
        { "1/2/3", { "1", "2/3" } },
        { "/30", { "30" } },
        { "12/", { "12" } },
        { "12", { "12" } },
        { "", {} },
        { "/", {} },
        { "///", {} },
        { "//30", { "30" } },
        { "/12/30", { "12", "30" } },
        { "a//b", { "a", "/b" } },
        { "12//", { "12", "/" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressValueParts::pieces(QString::fromUtf8(c.value)), c.expected) << c.value;
    }
}

TEST(ProgressValuePartsTest, PiecesReadAsSignedDecimal64BitIntegersElseZero)
{
    struct Case {
        const char* piece;
        std::int64_t expected;
    };
    // Anything but digits with at most one leading sign gives 0. That includes spaces, decimals,
    // hex, full-width digits and values one beyond either 64-bit end.
    const Case cases[] = {
        { "12", 12 },
        { "007", 7 },
        { "+7", 7 },
        { "-7", -7 },
        { "-0", 0 },
        { "9223372036854775807", std::numeric_limits<std::int64_t>::max() },
        { "-9223372036854775808", std::numeric_limits<std::int64_t>::min() },
        { "9223372036854775808", 0 },
        { "-9223372036854775809", 0 },
        { "12345678901234567890", 0 },
        { "99999999999999999999999999", 0 },
        { "", 0 },
        { "+", 0 },
        { "-", 0 },
        { "+-1", 0 },
        { " 1", 0 },
        { "1 ", 0 },
        { "1.5", 0 },
        { "1e3", 0 },
        { "0x10", 0 },
        { "abc", 0 },
        { "2/3", 0 },
        { "１２", 0 },
        { "全部", 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressValueParts::number(QString::fromUtf8(c.piece)), c.expected) << c.piece;
    }
}

} // namespace progress_value_parts_tests
