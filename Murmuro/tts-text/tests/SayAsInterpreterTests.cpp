/*
 * Tests SayAsInterpreter::interpret, which reads say-as content aloud according to interpret-as
 * and an optional format. expectReadings runs a table of cases and labels each failure with the
 * interpretation and the content. Across the tables, content that does not fit the chosen reading,
 * or that belongs to an unknown interpretation, comes back exactly as given.
 */
#include "Murmuro/tts-text/SayAsInterpreter.h"

#include <gtest/gtest.h>

namespace Murmuro {
namespace SayAsInterpreterTests {

// One row: the element content, its interpret-as value, the optional format, and the expected
// reading.
struct SayAsCase {
    const char* content;
    const char* interpretAs;
    std::optional<std::string> format;
    const char* expected;
};

void expectReadings(const std::vector<SayAsCase>& cases)
{
    for (const auto& c : cases) {
        EXPECT_EQ(SayAsInterpreter::interpret(c.content, c.interpretAs, c.format), c.expected)
            << c.interpretAs << " of \"" << c.content << "\"";
    }
}

TEST(SayAsInterpreter, DispatchesOnTheTrimmedLowercasedInterpretation)
{
    // interpret-as is trimmed and lowercased, and "number" reads like "cardinal". Number content
    // is trimmed, while the unknown "currency" returns its content with its spaces intact.
    // "characters" and "spell-out" put a space between graphemes and treat a space as an item of
    // its own, so "A B" gives three spaces.
    expectReadings({
        { "12", " Cardinal\t", std::nullopt, "twelve" },
        { "12", "NUMBER", std::nullopt, "twelve" },
        { " 12 ", "cardinal", std::nullopt, "twelve" },
        { " $5 ", "currency", std::nullopt, " $5 " },
        { "ABC", "characters", std::nullopt, "A B C" },
        { "ABC", "spell-out", std::nullopt, "A B C" },
        { "A B", "characters", std::nullopt, "A   B" },
        { "e\u0301t\u00E9", "characters", std::nullopt, "e\u0301 t \u00E9" },
        { "", "characters", std::nullopt, "" },
    });
}

TEST(SayAsInterpreter, ReadsCardinalsOrdinalsDigitsAndTelephoneNumbers)
{
    // Commas group thousands and a leading minus reads "minus". A hyphen inside the number,
    // letters or a twenty-digit value leave the content unchanged. Ordinals drop the suffix
    // letters. digits and telephone read each digit alone and skip everything else, so "abc" gives
    // an empty reading.
    expectReadings({
        { "1,234", "cardinal", std::nullopt, "one thousand two hundred thirty-four" },
        { "-5", "cardinal", std::nullopt, "minus five" },
        { "12-3", "cardinal", std::nullopt, "12-3" },
        { "abc", "cardinal", std::nullopt, "abc" },
        { "99999999999999999999", "cardinal", std::nullopt, "99999999999999999999" },
        { "3rd", "ordinal", std::nullopt, "third" },
        { "21st", "ordinal", std::nullopt, "twenty-first" },
        { "111", "ordinal", std::nullopt, "one hundred eleventh" },
        { "112", "ordinal", std::nullopt, "one hundred twelfth" },
        { "first", "ordinal", std::nullopt, "first" },
        { "12a3", "digits", std::nullopt, "one two three" },
        { "abc", "digits", std::nullopt, "" },
        { "(555) 123-4567", "telephone", std::nullopt, "five five five one two three four five six seven" },
    });
}

TEST(SayAsInterpreter, ReadsACardinalWithADecimalPointAsADecimal)
{
    // Digits after the point are read one by one and the sign is kept, even for -0.5. A second
    // point leaves the content unchanged, a trailing point reads as a whole number, and ordinals
    // take no decimal.
    expectReadings({
        { "3.5", "cardinal", std::nullopt, "three point five" },
        { "-3.25", "number", std::nullopt, "minus three point two five" },
        { "-0.5", "cardinal", std::nullopt, "minus zero point five" },
        { "1,234.05", "cardinal", std::nullopt, "one thousand two hundred thirty-four point zero five" },
        { "1.2.3", "cardinal", std::nullopt, "1.2.3" },
        { "5.", "cardinal", std::nullopt, "five" },
        { "3.5", "ordinal", std::nullopt, "3.5" },
    });
}

TEST(SayAsInterpreter, OrdinalEndingsFollowTheSpelledNumber)
{
    // Only the last word takes the ordinal ending. one, two, three, five, eight, nine and twelve
    // change their spelling, a final "y" becomes "ieth", and other words add "th".
    const struct {
        const char* content;
        const char* expected;
    } cases[] = {
        { "0", "zeroth" },
        { "19", "nineteenth" },
        { "20", "twentieth" },
        { "21", "twenty-first" },
        { "22", "twenty-second" },
        { "23", "twenty-third" },
        { "44", "forty-fourth" },
        { "55", "fifty-fifth" },
        { "58", "fifty-eighth" },
        { "99", "ninety-ninth" },
        { "100", "one hundredth" },
        { "113", "one hundred thirteenth" },
        { "1000", "one thousandth" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SayAsInterpreter::interpret(c.content, "ordinal", std::nullopt), c.expected) << c.content;
    }
}

TEST(SayAsInterpreter, ReadsDatesInTheirFormat)
{
    // Dates default to month-day-year, and the format is lowercased, with an unknown format
    // falling back to mdy. Numbers are split at non-digits. An impossible month, or fewer numbers
    // than the format needs, leaves the content unchanged, while extra numbers are ignored.
    expectReadings({
        { "12/25/2023", "date", std::nullopt, "December twenty-fifth twenty twenty-three" },
        { "25/12/2023", "date", "dmy", "twenty-fifth December twenty twenty-three" },
        { "2023-12-25", "date", "ymd", "twenty twenty-three December twenty-fifth" },
        { "12/25/2023", "date", "MDY", "December twenty-fifth twenty twenty-three" },
        { "12/25/2023", "date", "unknown", "December twenty-fifth twenty twenty-three" },
        { "2023-12-25", "date", std::nullopt, "2023-12-25" },
        { "13/01/2024", "date", std::nullopt, "13/01/2024" },
        { "3/4", "date", "md", "March fourth" },
        { "4/3", "date", "dm", "fourth March" },
        { "7", "date", "m", "July" },
        { "7", "date", "d", "seventh" },
        { "1984", "date", "y", "nineteen eighty-four" },
        { "3/4", "date", "mdy", "3/4" },
        { "no digits", "date", std::nullopt, "no digits" },
        { "12/25/2023/7", "date", std::nullopt, "December twenty-fifth twenty twenty-three" },
    });
}

TEST(SayAsInterpreter, ReadsYearsInPairs)
{
    // Exact thousands and 2001 to 2009 read as thousands, and other four-digit years are read in
    // two pairs. A pair of 00 reads "hundred" and 01 to 09 read "oh". Three and five digits read
    // as cardinals.
    const struct {
        const char* year;
        const char* expected;
    } cases[] = {
        { "2000", "two thousand" },
        { "2005", "two thousand five" },
        { "2010", "twenty ten" },
        { "1900", "nineteen hundred" },
        { "1905", "nineteen oh five" },
        { "2105", "twenty-one oh five" },
        { "2024", "twenty twenty-four" },
        { "999", "nine hundred ninety-nine" },
        { "10000", "ten thousand" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SayAsInterpreter::interpret(c.year, "date", "y"), c.expected) << c.year;
    }
}

TEST(SayAsInterpreter, ReadsClockTimesAndDurations)
{
    // Hours read as written with no a.m. or p.m., minutes under ten take "oh", and :00 reads
    // "o'clock". Spaces around the colons are allowed and seconds are dropped. Minute and second
    // marks give a duration with singular units for one, and an all-zero duration is left
    // unchanged.
    expectReadings({
        { "14:30", "time", std::nullopt, "fourteen thirty" },
        { "3:05", "time", std::nullopt, "three oh five" },
        { "12:00", "time", std::nullopt, "twelve o'clock" },
        { "3: 45 :10", "time", std::nullopt, "three forty-five" },
        { "3:", "time", std::nullopt, "3:" },
        { "noon", "time", std::nullopt, "noon" },
        { "4'30\"", "time", std::nullopt, "four minutes thirty seconds" },
        { "1'1\"", "time", std::nullopt, "one minute one second" },
        { "45\"", "time", std::nullopt, "forty-five seconds" },
        { "0'0\"", "time", std::nullopt, "0'0\"" },
    });
}

TEST(SayAsInterpreter, ReadsFractions)
{
    // Denominators 2 and 4 read as half and quarter, and others as ordinals, taking a plural when
    // the numerator is not one. A whole part joined by a space or "+" adds "and". A zero
    // denominator or a second slash leaves the content unchanged.
    expectReadings({
        { "1/2", "fraction", std::nullopt, "one half" },
        { "3/2", "fraction", std::nullopt, "three halves" },
        { "1/4", "fraction", std::nullopt, "one quarter" },
        { "3/4", "fraction", std::nullopt, "three quarters" },
        { "1/3", "fraction", std::nullopt, "one third" },
        { "2/3", "fraction", std::nullopt, "two thirds" },
        { "3/8", "fraction", std::nullopt, "three eighths" },
        { "5/100", "fraction", std::nullopt, "five one hundredths" },
        { "1 1/2", "fraction", std::nullopt, "one and one half" },
        { "1+1/2", "fraction", std::nullopt, "one and one half" },
        { "3/0", "fraction", std::nullopt, "3/0" },
        { "1/2/3", "fraction", std::nullopt, "1/2/3" },
        { "half", "fraction", std::nullopt, "half" },
    });
}

} // namespace SayAsInterpreterTests
} // namespace Murmuro
