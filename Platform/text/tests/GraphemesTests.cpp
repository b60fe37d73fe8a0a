/*
 * Checks that graphemeClusters splits UTF-8 text into user-perceived characters, each returned in
 * canonically composed form, so canonically equivalent inputs give equal clusters while
 * compatibility-equivalent ones do not.
 */
#include "Platform/text/Graphemes.h"

#include <gtest/gtest.h>

using Platform::text::graphemeClusters;
using Clusters = std::vector<std::string>;

TEST(Graphemes, SplitsIntoUserPerceivedCharacters)
{
    // In the expected values marks are reordered by combining class (U+0323 below, class 220,
    // before U+0307, class 230), jamo compose to a syllable and the invalid byte becomes U+FFFD.
    const struct {
        const char* what;
        std::string text;
        Clusters expected;
    } cases[] = {
        { "empty", "", {} },
        { "ASCII", "book", { "b", "o", "o", "k" } },
        { "CJK", "你好世界", { "你", "好", "世", "界" } },
        { "combining accent joins its base and is composed", "e\u0301a", { "\u00e9", "a" } },
        { "two combining marks stay one character", "q\u0307\u0323", { "q\u0323\u0307" } },
        { "family emoji ZWJ sequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467!",
            { "\U0001F468\u200D\U0001F469\u200D\U0001F467", "!" } },
        { "flag is one regional-indicator pair", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7",
            { "\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7" } },
        { "CR LF is one character", "a\r\nb", { "a", "\r\n", "b" } },
        { "Hangul jamo compose to one syllable", "\u1100\u1161", { "\uAC00" } },
        { "invalid UTF-8 is replaced", std::string("a\xff", 2), { "a", "\uFFFD" } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeClusters(c.text), c.expected) << c.what;
    }
}

TEST(Graphemes, CanonicallyEquivalentTextsGiveEqualClusters)
{
    // Marks of different combining classes may come in either order.
    EXPECT_EQ(graphemeClusters("a\u0301\u0323"), graphemeClusters("a\u0323\u0301"));
    // U+212B canonically decomposes to A + U+030A, so both compose to the same cluster.
    EXPECT_EQ(graphemeClusters("\u212B"), graphemeClusters("A\u030A")); // Angstrom sign and A + ring
    // U+FB01 has only a compatibility decomposition, so composition keeps the ligature.
    EXPECT_NE(graphemeClusters("\uFB01"), graphemeClusters("fi")); // compatibility only, not canonical
}
