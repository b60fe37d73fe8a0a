/*
 * Checks the medium-date and full-date formatters, each with a short time, against exact strings
 * for several locales and zones at one fixed instant on a Saturday afternoon in UTC, and English
 * output by substrings only.
 */
#include "Platform/text/DateTimeFormatting.h"

#include <gtest/gtest.h>

namespace DateTimeFormattingTests {

using Platform::text::fullDateShortTime;
using Platform::text::mediumDateShortTime;

// 2026-12-12 16:37:42.900 UTC.
const std::chrono::system_clock::time_point afternoon
    = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'797'093'462'900));

TEST(DateTimeFormatting, MediumDateAndShortTimeInTheLocaleAndZone)
{
    struct Case {
        const char* locale;
        const char* zone;
        std::u16string expected;
    };
    // A medium date keeps the full year, unlike the short "12.12.26";
    // a short time drops the seconds.
    const Case cases[] = {
        { "de_DE", "UTC", u"12.12.2026, 16:37" },
        { "de_DE", "Europe/Berlin", u"12.12.2026, 17:37" },
        { "de_DE", "Asia/Shanghai", u"13.12.2026, 00:37" },
        { "zh_CN", "Asia/Shanghai", u"2026年12月13日 00:37" },
        { "de_DE", "No/Such_Zone", u"12.12.2026, 16:37" },
    };
    // Berlin is one hour ahead and Shanghai eight, which carries the Shanghai rows past midnight;
    // zh_CN puts no comma between date and time.
    for (const Case& c : cases) {
        // The streamed locale and zone name the failing case.
        EXPECT_EQ(mediumDateShortTime(afternoon, c.locale, c.zone), c.expected) << c.locale << " " << c.zone;
    }
}

TEST(DateTimeFormatting, EnglishSpellsTheMonthShort)
{
    // Only the abbreviated month with day and year, the 12-hour 4:37 and the absent seconds are
    // checked, not the exact spacing.
    const std::u16string text = mediumDateShortTime(afternoon, "en_US", "UTC");
    EXPECT_NE(text.find(u"Dec 12, 2026"), std::u16string::npos);
    EXPECT_NE(text.find(u"4:37"), std::u16string::npos);
    EXPECT_EQ(text.find(u":42"), std::u16string::npos);
}

TEST(DateTimeFormatting, FullDateAddsTheWeekdayInTheLocaleAndZone)
{
    struct Case {
        const char* locale;
        const char* zone;
        std::u16string expected;
    };
    // Shanghai is already on the Sunday; an unknown zone formats as UTC.
    const Case cases[] = {
        { "de_DE", "UTC", u"Samstag, 12. Dezember 2026 um 16:37" },
        { "zh_CN", "Asia/Shanghai", u"2026年12月13日星期日 00:37" },
        { "zh_CN", "No/Such_Zone", u"2026年12月12日星期六 16:37" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullDateShortTime(afternoon, c.locale, c.zone), c.expected) << c.locale << " " << c.zone;
    }
    const std::u16string english = fullDateShortTime(afternoon, "en_US", "UTC");
    // rfind with position 0 finds only a match at index 0, so this asserts the text starts with
    // the weekday and long date.
    EXPECT_EQ(english.rfind(u"Saturday, December 12, 2026", 0), 0u);
    EXPECT_EQ(english.find(u":42"), std::u16string::npos);
}

} // namespace DateTimeFormattingTests
