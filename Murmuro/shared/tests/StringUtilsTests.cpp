#include "Murmuro/shared/StringUtils.h"

#include <gtest/gtest.h>

using Murmuro::StringUtils;

TEST(StringUtils, DistanceBetweenStringsCountsCharacters)
{
    const struct {
        std::string first;
        std::string second;
        int expected;
    } cases[] = {
        { "", "", 0 },
        { "", "abc", 3 },
        { "abc", "", 3 },
        { "book", "back", 2 },
        { "ab", "ba", 2 }, // two substitutions: no transposition step
        { "kitten", "sitting", 3 },
        { "abc", "abc", 0 },
        { "abcd", "bcd", 1 },
        // Precomposed and decomposed forms of one letter are the same character.
        { "\u00e9", "e\u0301", 0 },
        { "caf\u00e9", "cafe\u0301s", 1 },
        // A base with its accent is one character: replacing it costs 1, not 2.
        { "e\u0301", "a", 1 },
        { "e\u0301", "e", 1 },
        // A ZWJ family is one character, and differs from its first member.
        { "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468", 1 },
        { "x\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1 },
        { "你好世界", "你们好世界", 1 },
        { "你好", "", 2 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::levenshteinDistance(c.first, c.second), c.expected)
            << "\"" << c.first << "\" vs \"" << c.second << "\"";
        EXPECT_EQ(StringUtils::levenshteinDistance(c.second, c.first), c.expected) << "symmetric";
    }
}

TEST(StringUtils, DistanceBetweenSequencesCountsElements)
{
    using Words = std::vector<std::string>;
    EXPECT_EQ(
        StringUtils::levenshteinDistance(Words { "the", "cat", "sat" }, Words { "the", "bat", "sat", "down" }), 2);
    EXPECT_EQ(StringUtils::levenshteinDistance(Words {}, Words { "a", "b" }), 2);
    EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int> { 1, 2, 3 }, std::vector<int> {}), 3);
    EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int> { 1, 2 }, std::vector<int> { 2, 1 }), 2);
}
