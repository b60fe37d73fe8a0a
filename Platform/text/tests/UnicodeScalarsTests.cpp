/*
 * Tests the UnicodeScalars classifiers and case mappings: letter, number and uppercase letter by
 * general category, control or format characters, and full uppercasing and lowercasing that ignore
 * the locale.
 */
#include "Platform/text/UnicodeScalars.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Platform::text;

TEST(UnicodeScalars, GeneralCategoriesOfLettersNumbersAndCapitals)
{
    const struct {
        const char* what;
        char32_t scalar;
        bool letter;
        bool number;
        bool uppercase;
    } cases[] = {
        { "capital A", U'A', true, false, true },
        { "small a", U'a', true, false, false },
        { "sharp s", U'\u00DF', true, false, false },
        { "title-case dz is no capital", U'\u01C5', true, false, false },
        { "modifier letter", U'\u02B0', true, false, false },
        { "CJK ideograph", U'\u65E5', true, false, false },
        { "Greek capital theta symbol", U'\u03F4', true, false, true },
        { "digit", U'7', false, true, false },
        { "Arabic-Indic digit", U'\u0663', false, true, false },
        { "Roman numeral twelve is a number, not a letter", U'\u216B', false, true, false },
        { "superscript two", U'\u00B2', false, true, false },
        { "vulgar fraction", U'\u00BD', false, true, false },
        { "combining acute is neither", U'\u0301', false, false, false },
        { "underscore", U'_', false, false, false },
        { "hyphen", U'-', false, false, false },
        { "full stop", U'.', false, false, false },
        { "slash", U'/', false, false, false },
        { "space", U' ', false, false, false },
    };
    // Each scalar is checked against all three predicates, so a row also pins what it is not.
    // Title-case dz is a letter but not uppercase, and the Roman numeral is a number only.
    for (const auto& c : cases) {
        EXPECT_EQ(isLetter(c.scalar), c.letter) << c.what;
        EXPECT_EQ(isNumber(c.scalar), c.number) << c.what;
        EXPECT_EQ(isUppercaseLetter(c.scalar), c.uppercase) << c.what;
    }
}

TEST(UnicodeScalars, UppercasedUsesTheFullLocaleIndependentMapping)
{
    const struct {
        std::string text;
        std::string upper;
    } cases[] = {
        { "", "" },
        { "abc XYZ 123", "ABC XYZ 123" },
        { "stra\u00DFe", "STRASSE" },
        { "\uFB01", "FI" },
        // No Turkish or Lithuanian rules: i becomes I, not İ.
        { "istanbul", "ISTANBUL" },
        { "e\u0301", "E\u0301" },
        { "\u03C3\u03C2", "\u03A3\u03A3" },
    };
    // Full mapping can lengthen text: sharp s becomes SS and the fi ligature becomes FI. Final
    // sigma uppercases to the same capital as sigma, and combining marks pass through.
    for (const auto& c : cases) {
        EXPECT_EQ(uppercased(c.text), c.upper) << c.text;
    }
    EXPECT_EQ(lowercased("STRASSE \u0130"), "strasse i\u0307");
}

} // namespace

// Tab, NEL, zero width joiner, byte order mark and soft hyphen count as control or format.
// No-break space, the line separator and the combining acute do not.
TEST(UnicodeScalars, ControlAndFormatCharacters)
{
    for (const char32_t scalar : { U'\t', U'\n', U'\r', U'\x7f', U'\x85', U'\u200d', U'\ufeff', U'\u00ad' }) {
        // The scalar is printed as a number, so a failure names it.
        EXPECT_TRUE(isControlOrFormat(scalar)) << static_cast<unsigned>(scalar);
    }
    for (const char32_t scalar : { U' ', U'a', U'\u00a0', U'\u2028', U'\u0301', U'4' }) {
        EXPECT_FALSE(isControlOrFormat(scalar)) << static_cast<unsigned>(scalar);
    }
}
