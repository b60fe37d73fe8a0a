/*
 * Tests SpellOutNumberFormatter, which spells a 64-bit integer in words under a locale's rules and
 * returns an optional string. Values the rules cannot spell come back in digits.
 */
#include "Platform/text/SpellOutNumberFormatter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using Platform::text::SpellOutNumberFormatter;

TEST(SpellOutNumberFormatter, SpellsWholeNumbersInEnglish)
{
    const SpellOutNumberFormatter formatter("en_US_POSIX");
    const struct {
        std::int64_t value;
        const char* words;
    } cases[] = {
        { 0, "zero" },
        { 7, "seven" },
        { 21, "twenty-one" },
        { 100, "one hundred" },
        { 1234, "one thousand two hundred thirty-four" },
        { 1000000, "one million" },
        { -5, "minus five" },
        { 2024, "two thousand twenty-four" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.string(c.value), c.words) << c.value;
    }
}

TEST(SpellOutNumberFormatter, ValuesFromTenToTheEighteenthComeBackInDigits)
{
    // ICU's English rules have no words from a quintillion up.
    const SpellOutNumberFormatter formatter("en_US_POSIX");
    // Just below 10^18 words still come out, and only their prefix is checked.
    EXPECT_EQ(
        formatter.string(999'999'999'999'999'999).value_or("").rfind("nine hundred ninety-nine quadrillion", 0), 0u);
    // At the ends of the range the result is digits, grouped for the maximum but not for the
    // minimum.
    EXPECT_EQ(formatter.string(std::numeric_limits<std::int64_t>::max()), "9,223,372,036,854,775,807");
    EXPECT_EQ(formatter.string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(SpellOutNumberFormatter, EachThreadFormatsWithTheSameRules)
{
    const SpellOutNumberFormatter formatter("en_US_POSIX");
    std::optional<std::string> fromOtherThread;
    // The same formatter object is used from another thread and must give the same words there.
    std::thread([&] { fromOtherThread = formatter.string(42); }).join();
    EXPECT_EQ(fromOtherThread, "forty-two");
    // The locale chooses the rules (German marks its syllable joins with soft hyphens).
    EXPECT_EQ(SpellOutNumberFormatter("de").string(21), "ein\u00ADund\u00ADzwanzig");
}
