/*
 * Tests the ICU-backed Regex wrapper: whole versus partial matching, flags, UTF-16 match ranges
 * and capture groups, replacement with $ references, and the exception thrown for a bad pattern.
 */
#include "Platform/text/Regex.h"

#include <gtest/gtest.h>

using Platform::text::Regex;

TEST(Regex, WholeAndPartialMatchesFollowIcuRules)
{
    const Regex code(u"^[a-z][a-z0-9_]{0,95}$");
    EXPECT_TRUE(code.matchesWhole(u"event_1"));
    EXPECT_FALSE(code.matchesWhole(u"Event"));
    // A whole match must consume the trailing newline, which the pattern cannot, so it fails.
    EXPECT_FALSE(code.matchesWhole(u"abc\n"));

    const Regex han(u"[\\p{Han}]");
    EXPECT_TRUE(han.containsMatch(u"we 发布 it"));
    EXPECT_FALSE(han.containsMatch(u"we ship it"));

    // ICU's \d is any Unicode digit.
    EXPECT_TRUE(Regex(u"^\\d+$").matchesWhole(u"١٢٣"));
    EXPECT_TRUE(Regex(u"^um$", Regex::caseInsensitive).matchesWhole(u"UM"));
}

TEST(Regex, MatchesReportUtf16RangesAndGroups)
{
    const Regex words(u"(\\w+)(-(\\w+))?");
    const auto found = words.matches(u"😀 uh-huh ok");
    ASSERT_EQ(found.size(), 2u);
    // Ranges count UTF-16 units, and the emoji plus space take 3. So uh-huh starts at 3 with
    // length 6, and group 3 (huh) starts at 6 with length 3.
    EXPECT_EQ(found[0].range(), (Regex::Range { 3, 6 }));
    EXPECT_EQ(found[0].ranges[3], (Regex::Range { 6, 3 }));
    // A group that took no part in the match reports location -1.
    EXPECT_EQ(found[1].ranges[2].location, -1);
    EXPECT_EQ(words.numberOfMatches(u"a b c"), 3u);
    EXPECT_EQ(Regex(u"(\\d{3})").replacingMatches(u"call 415 now", u"[$1]"), u"call [415] now");
}

TEST(Regex, RejectsInvalidPatterns)
{
    EXPECT_THROW(Regex(u"(unclosed"), std::invalid_argument);
}
