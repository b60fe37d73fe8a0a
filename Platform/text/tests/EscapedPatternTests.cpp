/*
 * Checks that escapedPattern escapes regex metacharacters only and that each escaped pattern
 * matches its own text as a whole.
 */
#include "Platform/text/EscapedPattern.h"
#include "Platform/text/Regex.h"

#include <gtest/gtest.h>

using Platform::text::escapedPattern;
using Platform::text::Regex;

TEST(EscapedPattern, MatchesTheTextLiterally)
{
    EXPECT_EQ(escapedPattern(u"e.g."), u"e\\.g\\.");
    EXPECT_EQ(escapedPattern(u"fl oz"), u"fl oz");
    EXPECT_EQ(escapedPattern(u"°C"), u"°C");
    for (const std::u16string text : { u"a.b*c+d?(e)[f]{g}^h$i|j\\k/l", u"1 + 1 = 2", u"°F", u"$5" }) {
        EXPECT_TRUE(Regex(escapedPattern(text)).matchesWhole(text));
    }
    // Unescaped, each '.' would match any character and accept "exgx".
    EXPECT_FALSE(Regex(escapedPattern(u"e.g.")).matchesWhole(u"exgx"));
}
