/*
 * Tests formattedNumber, which prints a double with a fixed count of fraction digits, using a
 * named locale's separators or ICU's current default locale when none is given.
 */
#include "Platform/text/NumberFormatting.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

using Platform::text::formattedNumber;

TEST(NumberFormatting, OneFractionDigitPerLocale)
{
    struct Case {
        double value;
        const char* locale;
        std::u16string expected;
    };
    const Case cases[] = {
        { 3.2, "en_US", u"3.2" },
        { 3.2, "de_DE", u"3,2" },
        { 1.0, "en_US", u"1.0" },
        { 0.0, "de_DE", u"0,0" },
        { 2.25, "en_US", u"2.2" }, // ties go to even, as ICU rounds by default
        { 0.96, "en_US", u"1.0" },
        { 1234.5, "en_US", u"1,234.5" },
        { 1234.5, "de_DE", u"1.234,5" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formattedNumber(c.value, 1, c.locale), c.expected) << c.value << " " << c.locale;
    }
    // The digit count is not limited to one: two digits keep 3.14, and zero rounds 3.6 up to 4
    // with no decimal separator.
    EXPECT_EQ(formattedNumber(3.14159, 2, "en_US"), u"3.14");
    EXPECT_EQ(formattedNumber(3.6, 0, "en_US"), u"4");
}

TEST(NumberFormatting, DefaultFollowsTheCurrentDefaultLocale)
{
    // The default locale is process-wide, so it is restored before the ASSERT, which would
    // otherwise return early and leave it changed. 3.25 rounds to even, giving 3.2.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::u16string german = formattedNumber(3.25, 1);
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const std::u16string american = formattedNumber(3.25, 1);
    icu::Locale::setDefault(saved, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(german, u"3,2");
    EXPECT_EQ(american, u"3.2");
}
