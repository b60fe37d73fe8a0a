/*
 * Table-driven checks of TtsTextPreprocessor: how units are named after numbers, how unit names
 * are pluralized and how common abbreviations are expanded, plus a timing check on very long
 * number runs. Each case pairs an input with the exact spoken text expected. Unit cases also carry
 * the accessor of the unit table to use, and that table is handed to processUnits on each call.
 * Every check streams its input, so a failure names the case that broke.
 */
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include <gtest/gtest.h>

#include <string>

namespace Murmuro {
namespace TtsTextPreprocessorUnitsTests {

// One processUnits case: the input text, which unit table to read it with, and the exact output
// expected.
struct UnitCase {
    const char* input;
    // Holds an accessor such as weightUnits rather than a table, so the table is fetched only when
    // the check runs.
    const TtsTextPreprocessor::UnitTable& (*table)();
    const char* expected;
};

// Any amount but one takes the plural: digits glued or spaced, decimals (1.0 still reads as one),
// and number words that are hyphenated, capitalized or several words long. An unknown form such as
// "kgs" passes through untouched.
TEST(TtsTextPreprocessorUnits, NamesTheUnitAfterDigitsAndNumberWords)
{
    // The last cases show that number words with no unit, or with the unit glued onto a word
    // ("threekg"), stay as they are. Two amounts in one text are each named separately.
    const UnitCase cases[] = {
        { "5kg", TtsTextPreprocessor::weightUnits, "5 kilograms" },
        { "1 kg", TtsTextPreprocessor::weightUnits, "1 kilogram" },
        { "1.0 kg", TtsTextPreprocessor::weightUnits, "1.0 kilogram" },
        { "2.5 kg", TtsTextPreprocessor::weightUnits, "2.5 kilograms" },
        { "two point five kg", TtsTextPreprocessor::weightUnits, "two point five kilograms" },
        { "one kg", TtsTextPreprocessor::weightUnits, "one kilogram" },
        { "One kg", TtsTextPreprocessor::weightUnits, "One kilogram" },
        { "twenty-one kg", TtsTextPreprocessor::weightUnits, "twenty-one kilograms" },
        { "one hundred one kg", TtsTextPreprocessor::weightUnits, "one hundred one kilograms" },
        { "5 kgs", TtsTextPreprocessor::weightUnits, "5 kgs" },
        { "3 oz", TtsTextPreprocessor::weightUnits, "3 ounces" },
        { "12 fl oz", TtsTextPreprocessor::volumeUnits, "12 fluid ounces" },
        { "2 tbsp", TtsTextPreprocessor::volumeUnits, "2 tablespoons" },
        { "10 km", TtsTextPreprocessor::lengthUnits, "10 kilometers" },
        { "25°C", TtsTextPreprocessor::temperatureUnits, "25 degrees Celsius" },
        { "98.6 °F", TtsTextPreprocessor::temperatureUnits, "98.6 degrees Fahrenheit" },
        { "5 min", TtsTextPreprocessor::timeUnits, "5 minutes" },
        { "five min", TtsTextPreprocessor::timeUnits, "five minutes" },
        { "2 hr", TtsTextPreprocessor::timeUnits, "2 hours" },
        // Every amount but one is plural, nothing and a half included.
        { "0 km", TtsTextPreprocessor::lengthUnits, "0 kilometers" },
        { "0.5 kg", TtsTextPreprocessor::weightUnits, "0.5 kilograms" },
        { "zero kg", TtsTextPreprocessor::weightUnits, "zero kilograms" },
        { "point five kg", TtsTextPreprocessor::weightUnits, "point five kilograms" },
        // A run of number words is read whole, from its first word.
        { "one one seventeen kg", TtsTextPreprocessor::weightUnits, "one one seventeen kilograms" },
        { "one two three", TtsTextPreprocessor::weightUnits, "one two three" },
        { "one two threekg", TtsTextPreprocessor::weightUnits, "one two threekg" },
        { "one kg two kg", TtsTextPreprocessor::weightUnits, "one kilogram two kilograms" },
    };
    for (const auto& c : cases) {
        // The unit table comes from the case's accessor. Streaming c.input puts the failing input
        // in the message.
        EXPECT_EQ(TtsTextPreprocessor::processUnits(c.input, c.table()), c.expected) << c.input;
    }
}

// Long runs of number words or digits cost time in proportion to their
// length: the quadratic search these once took would outlast the test's
// time-out by hours.
TEST(TtsTextPreprocessorUnits, LongRunsOfNumbersAreReadInOnePass)
{
    // 25000 copies of "one ", so the run of number words is 100000 characters long before the
    // unit.
    std::string words;
    for (int i = 0; i < 25000; ++i) {
        words += "one ";
    }
    // The text now ends in "one kg", with the unit after the last word of the run.
    words += "kg";
    // A single 100000-digit run, matching the length of the word run.
    const std::string digits(100000, '7');
    // Dropping "kg" keeps the trailing space, and the count of 25000 takes the plural "kilograms".
    const std::string expectedWords = words.substr(0, words.size() - 2) + "kilograms";
    EXPECT_EQ(TtsTextPreprocessor::processUnits(words, TtsTextPreprocessor::weightUnits()), expectedWords);
    // size() - 3 cuts " kg", so the whole pipeline sees a bare run of number words and must leave
    // it unchanged.
    EXPECT_EQ(TtsTextPreprocessor::preprocessDetailed(words.substr(0, words.size() - 3)).text,
        words.substr(0, words.size() - 3));
    EXPECT_EQ(TtsTextPreprocessor::preprocessDetailed(digits).text, digits);
    // The hyphen between two numbers is read as a range ("to"). Only the short number after it is
    // spelled out; the long digit run stays as digits.
    EXPECT_EQ(TtsTextPreprocessor::preprocessDetailed(digits + "-" + "5").text, digits + " to five");
}

// Irregular plurals (foot and feet), a plural abbreviation given a singular amount (1 lbs becomes
// pound), and degree units that add "degree" or "degrees" before the scale name.
TEST(TtsTextPreprocessorUnits, IrregularAndPluralNamesReadProperly)
{
    const UnitCase cases[] = {
        { "3 lbs", TtsTextPreprocessor::weightUnits, "3 pounds" },
        { "1 lbs", TtsTextPreprocessor::weightUnits, "1 pound" },
        { "3 lb", TtsTextPreprocessor::weightUnits, "3 pounds" },
        { "6 ft", TtsTextPreprocessor::lengthUnits, "6 feet" },
        { "1 ft", TtsTextPreprocessor::lengthUnits, "1 foot" },
        { "3in", TtsTextPreprocessor::lengthUnits, "3 inches" },
        { "30°C", TtsTextPreprocessor::temperatureUnits, "30 degrees Celsius" },
        { "1°C", TtsTextPreprocessor::temperatureUnits, "1 degree Celsius" },
        { "one °F", TtsTextPreprocessor::temperatureUnits, "one degree Fahrenheit" },
        { "5 °K", TtsTextPreprocessor::temperatureUnits, "5 degrees Kelvin" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processUnits(c.input, c.table()), c.expected) << c.input;
    }
}

// Abbreviations that are also ordinary words or letters (in, m, C, F, s, h, g, t, l) become units
// only when glued to digits. With a space, or after number words ("two point five m"), they stay
// as written. A four-digit decade ("1990s") is not read as seconds.
TEST(TtsTextPreprocessorUnits, AmbiguousAbbreviationsAreUnitsOnlyWrittenAgainstTheNumber)
{
    const UnitCase cases[] = {
        { "3 in the morning", TtsTextPreprocessor::lengthUnits, "3 in the morning" },
        { "one in ten", TtsTextPreprocessor::lengthUnits, "one in ten" },
        { "3in", TtsTextPreprocessor::lengthUnits, "3 inches" },
        { "5 m away", TtsTextPreprocessor::lengthUnits, "5 m away" },
        { "5m away", TtsTextPreprocessor::lengthUnits, "5 meters away" },
        { "25 C", TtsTextPreprocessor::temperatureUnits, "25 C" },
        { "25C", TtsTextPreprocessor::temperatureUnits, "25 degrees Celsius" },
        { "plan 2 F", TtsTextPreprocessor::temperatureUnits, "plan 2 F" },
        { "the 1990s", TtsTextPreprocessor::timeUnits, "the 1990s" },
        { "30s", TtsTextPreprocessor::timeUnits, "30 seconds" },
        // A decade written with two digits cannot be told from seconds; it
        // is read as seconds.
        { "the 80s", TtsTextPreprocessor::timeUnits, "the 80 seconds" },
        { "in her 20s", TtsTextPreprocessor::timeUnits, "in her 20 seconds" },
        { "10 s", TtsTextPreprocessor::timeUnits, "10 s" },
        { "2 h", TtsTextPreprocessor::timeUnits, "2 h" },
        { "2h", TtsTextPreprocessor::timeUnits, "2 hours" },
        { "give 2 g", TtsTextPreprocessor::weightUnits, "give 2 g" },
        { "2g", TtsTextPreprocessor::weightUnits, "2 grams" },
        { "4 t", TtsTextPreprocessor::weightUnits, "4 t" },
        { "4 l", TtsTextPreprocessor::volumeUnits, "4 l" },
        { "two point five m", TtsTextPreprocessor::lengthUnits, "two point five m" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::processUnits(c.input, c.table()), c.expected) << c.input;
    }
}

// Sibilant endings (ch, x, s, sh) add "es", a consonant before y gives "ies", and f or fe gives
// "ves". A lone "y" only adds "s". In a multi-word name only the last word changes. Names that are
// already plural or never change stay as they are.
TEST(TtsTextPreprocessorUnits, PluralizeFollowsEnglishEndings)
{
    const struct {
        const char* name;
        const char* plural;
    } cases[] = {
        { "inch", "inches" },
        { "box", "boxes" },
        { "bus", "buses" },
        { "dish", "dishes" },
        { "day", "days" },
        { "city", "cities" },
        { "y", "ys" },
        { "leaf", "leaves" },
        { "knife", "knives" },
        { "meter", "meters" },
        { "fluid ounce", "fluid ounces" },
        { "foot", "feet" },
        { "pounds", "pounds" },
        { "pence", "pence" },
        { "degrees Celsius", "degrees Celsius" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::pluralize(c.name), c.plural) << c.name;
    }
}

// Expansion ignores letter case and matches whole words only ("vsx" and "Mrx." stay). The period
// is consumed before a space, a letter or punctuation, and kept at the end of the text. It is kept
// after "etc.". A following quote mark blocks expansion entirely.
TEST(TtsTextPreprocessorAbbreviations, ExpandsCommonAbbreviations)
{
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        { "cats vs dogs", "cats versus dogs" },
        { "cats VS dogs", "cats versus dogs" },
        { "cats Vs dogs", "cats versus dogs" },
        { "cats vs. dogs", "cats versus dogs" },
        { "cats vs.", "cats versus." },
        { "etc. and so on", "etcetera. and so on" },
        { "apples, pears, etc. Then", "apples, pears, etcetera. Then" },
        { "Mr. Smith", "Mister Smith" },
        { "Mrs. Smith and Dr. Jones", "Missus Smith and Doctor Jones" },
        { "Prof. Lee of St. Louis", "Professor Lee of Saint Louis" },
        { "fruit, e.g. apples", "fruit, for example apples" },
        { "one thing, i.e.\tthis", "one thing, that is\tthis" },
        { "Mr.Smith", "MisterSmith" },
        { "ask the Dr.", "ask the Doctor." },
        { "vsx and Mrx. stay", "vsx and Mrx. stay" },
        { "MR. SMITH", "Mister SMITH" },
        { "fruit, e.g., apples", "fruit, for example, apples" },
        { "one thing, i.e.; this", "one thing, that is; this" },
        { "i.e.: e.g.! e.g.? (see Dr.)", "that is: for example! for example? (see Doctor)" },
        { "cats vs., dogs", "cats versus, dogs" },
        { "e.g.\"", "e.g.\"" },
        // Expanding before a space takes the period with it, even where it
        // also ended the sentence.
        { "ask the Dr. Then go.", "ask the Doctor Then go." },
    };
    for (const auto& c : cases) {
        // Streaming c.input names the failing case.
        EXPECT_EQ(TtsTextPreprocessor::processCommonAbbreviations(c.input), c.expected) << c.input;
    }
}

} // namespace TtsTextPreprocessorUnitsTests
} // namespace Murmuro
