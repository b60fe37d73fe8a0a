/*
 * Checks the number rewriting steps of TtsTextPreprocessor one at a time. processCurrencies,
 * processTimes, processDecimalNumbers and spellOutWholeNumbers are each called directly on table
 * rows, and the result is compared with an exact string. Because each step runs alone, the
 * expected output can be partial and would be rewritten further by the full pipeline. Examples are
 * clock hours left as digits and the "1." left before the decimal in "1.5.3".
 */
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include <gtest/gtest.h>

namespace Murmuro {
namespace TtsTextPreprocessorNumbersTests {

// One table row: the input text and the exact output expected from a single step. The input is
// also printed when a row fails.
struct RewriteCase {
    const char* input;
    const char* expected;
};

TEST(TtsTextPreprocessorCurrencies, ReadsAmountsWithTheirUnitAndMinorUnit)
{
    // The unit is singular only for one ("one dollar"), yet pence stays plural after one. A ".00"
    // minor part is dropped. In "$1,5" only "$1" is read and ",5" is left as text. A twenty-digit
    // amount and a number without a currency sign are left unchanged.
    const RewriteCase cases[] = {
        { "$5", "five dollars" },
        { "$1", "one dollar" },
        { "$3.50", "three dollars and fifty cents" },
        { "$0.01", "zero dollars and one cent" },
        { "€10.99", "ten euros and ninety-nine cents" },
        { "£2.50", "two pounds and fifty pence" },
        { "£1.01", "one pound and one pence" },
        { "$3.00", "three dollars" },
        { "costs $1,5", "costs one dollar,5" },
        { "$12345678901234567890", "$12345678901234567890" },
        { "no symbol 5.50", "no symbol 5.50" },
        { "$5 and €7", "five dollars and seven euros" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processCurrencies(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorCurrencies, ReadsOneMinorDigitAsTensAndLongerDecimalsAsAPoint)
{
    // A single minor digit counts as tens of the minor unit (".5" is fifty cents). Three or more
    // decimals are read digit by digit before the unit: "$1.505" becomes "one point five zero five
    // dollars".
    const RewriteCase cases[] = {
        { "$1.5", "one dollar and fifty cents" },
        { "$2.5", "two dollars and fifty cents" },
        { "$0.1", "zero dollars and ten cents" },
        { "$1.505", "one point five zero five dollars" },
        { "€0.125", "zero point one two five euros" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processCurrencies(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorCurrencies, KeepsScaleWordsAndDecimalsOfLargeAmounts)
{
    // A scale word must be lower case to join the amount. With "$2 Million" the unit is read right
    // after the number and "Million" stays behind it. Two scale words in a row, as in "hundred
    // thousand", are both kept.
    const RewriteCase cases[] = {
        { "$2 million", "two million dollars" },
        { "$1 million", "one million dollars" },
        { "$1.5 million", "one point five million dollars" },
        { "raised €2.75 billion today", "raised two point seven five billion euros today" },
        { "£3 hundred thousand", "three hundred thousand pounds" },
        { "$4 trillion", "four trillion dollars" },
        { "$2 Million", "two dollars Million" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processCurrencies(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorCurrencies, ReadsScaleLettersAsScaleWords)
{
    // K, M and B in either case become thousand, million and billion only when the letter ends the
    // token. "$5MB" and "$2Kx" are left untouched, and a following period stays after the unit.
    const RewriteCase cases[] = {
        { "$2.5M in funding", "two point five million dollars in funding" },
        { "$1.2B.", "one point two billion dollars." },
        { "$300K", "three hundred thousand dollars" },
        { "€1k, $3m and £4b", "one thousand euros, three million dollars and four billion pounds" },
        { "$1M", "one million dollars" },
        { "$5MB", "$5MB" },
        { "$2Kx", "$2Kx" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processCurrencies(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorTimes, ReadsClockTimesFromOneToTwelve)
{
    // The hour must be 1 to 12 without a leading zero, and the minutes must be exactly two digits
    // from 00 to 59. ":00" becomes "o'clock" and a minute below 10 is read as "oh" plus its digit.
    // The hour itself stays in digits in this step.
    const RewriteCase cases[] = {
        { "3:00", "3 o'clock" },
        { "12:45", "12 45" },
        { "9:07", "9 oh 7" },
        { "3:05", "3 oh 5" },
        { "at 10:10 and 1:59", "at 10 10 and 1 59" },
        { "13:30", "13:30" },
        { "0:15", "0:15" },
        { "09:15", "09:15" },
        { "3:60", "3:60" },
        { "3:5", "3:5" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processTimes(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorDecimals, ReadsDigitsAfterThePointOneByOne)
{
    // Each digit after the point is spoken on its own. A point is read even when no digits come
    // before it ("a.5"). A twenty-digit whole part is left as digits while its fraction is still
    // read.
    const RewriteCase cases[] = {
        { "3.14", "three point one four" },
        { "0.5", "zero point five" },
        { "2.5kg", "two point five kg" },
        { "pi is 3.14 roughly", "pi is three point one four roughly" },
        { "1.5.3", "1.five point three" },
        { "a.5", "a point five" },
        { "1.05\n", "one point zero five\n" },
        { "12345678901234567890.5", "12345678901234567890 point five" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processDecimalNumbers(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorDecimals, ReadsADecimalThatPunctuationFollows)
{
    // A version number keeps its first point: only the last two parts are a
    // decimal.
    const RewriteCase cases[] = {
        { "The value is 3.5.", "The value is three point five." },
        { "It is 3.5, not 4", "It is three point five, not 4" },
        { "Is it 2.5?", "Is it two point five?" },
        { "The 3.5\" drive", "The three point five\" drive" },
        { "(about 0.25)", "(about zero point two five)" },
        { "3.5; 4.5: 5.5! '6.5'", "three point five; four point five: five point five! 'six point five'" },
        { "wait 1.5...", "wait one point five..." },
        { "version 1.5.3.", "version 1.five point three." },
        { "1.5.3", "1.five point three" },
        { "3.5-4", "3.5-4" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processDecimalNumbers(c.input), c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorWholeNumbers, SpellsNumbersThatStandAlone)
{
    // Leading zeros are dropped ("007" becomes seven) and a minus sign stays as a character before
    // the word. Numbers joined to letters are left alone, as is a twenty-digit number and a digit
    // outside ASCII. "3.5." shows that this step spells each side of a point separately.
    const RewriteCase cases[] = {
        { "1234", "one thousand two hundred thirty-four" },
        { "21 and -5", "twenty-one and -five" },
        { "007", "seven" },
        { "12345678901234567890", "12345678901234567890" },
        { "3rd A4 x2", "3rd A4 x2" },
        { "The value is 3.5.", "The value is three.five." },
        { "\u0663", "\u0663" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::spellOutWholeNumbers(c.input), c.expected) << c.input;
    }
}

} // namespace TtsTextPreprocessorNumbersTests
} // namespace Murmuro
