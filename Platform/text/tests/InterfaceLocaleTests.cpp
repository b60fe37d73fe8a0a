/*
 * Checks how a process locale name maps to the interface locale: empty, C, C.UTF-8 and POSIX-style
 * names fall back to zh_CN, and any other name keeps its language and region without codeset or
 * modifier. The date test switches the interface locale and formats dates with no locale given, so
 * it saves ICU's default locale first and puts it back at the end.
 */
#include "Platform/text/DateTimeFormatting.h"
#include "Platform/text/InterfaceLocale.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace InterfaceLocaleTests {

using Platform::text::interfaceLocaleFor;

TEST(InterfaceLocale, WithoutARealLocaleTheInterfaceIsChineseElseItFollowsTheProcess)
{
    struct Case {
        const char* process;
        const char* expected;
    };
    const Case cases[] = {
        { "", "zh_CN" },
        { "C", "zh_CN" },
        { "C.UTF-8", "zh_CN" },
        { "C.utf8", "zh_CN" },
        { "POSIX", "zh_CN" },
        { "en_US_POSIX", "zh_CN" },
        { "en_US.UTF-8", "en_US" },
        { "en_US", "en_US" },
        { "de_DE.UTF-8@euro", "de_DE" },
        { "zh_TW.UTF-8", "zh_TW" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interfaceLocaleFor(c.process), c.expected) << c.process;
    }
}

TEST(InterfaceLocale, DatesWithoutAChosenLocaleReadTheInterfaceLocale)
{
    // Saved so the default locale is restored after the calls below, whatever they change.
    const icu::Locale before = icu::Locale::getDefault();
    // 2026-12-12 22:41 UTC.
    const auto evening = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'115'260));

    EXPECT_EQ(Platform::text::useInterfaceLocale("C.UTF-8"), "zh_CN");
    EXPECT_EQ(Platform::text::mediumDateShortTime(evening, std::nullopt, "UTC"), u"2026年12月12日 22:41");
    EXPECT_EQ(Platform::text::fullDateShortTime(evening, std::nullopt, "UTC"), u"2026年12月12日星期六 22:41");

    EXPECT_EQ(Platform::text::useInterfaceLocale("en_US.UTF-8"), "en_US");
    // Only the prefix is compared, so the separator and time after the date are not pinned here.
    EXPECT_EQ(
        Platform::text::fullDateShortTime(evening, std::nullopt, "UTC").rfind(u"Saturday, December 12, 2026", 0), 0u);

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

} // namespace InterfaceLocaleTests
