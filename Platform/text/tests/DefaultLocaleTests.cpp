/*
 * Checks that setDefaultLocale takes underscore and hyphen forms alike, sets ICU's default to the
 * underscore form, and refuses an empty name.
 */
#include "Platform/text/DefaultLocale.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace {

TEST(DefaultLocale, TakesQtAndLanguageTagNames)
{
    const icu::Locale saved = icu::Locale::getDefault();
    for (const char* name : { "zh_CN", "zh-CN" }) {
        EXPECT_TRUE(Platform::text::setDefaultLocale(name)) << name;
        EXPECT_STREQ(icu::Locale::getDefault().getName(), "zh_CN") << name;
    }
    EXPECT_FALSE(Platform::text::setDefaultLocale(""));
    EXPECT_STREQ(icu::Locale::getDefault().getName(), "zh_CN") << "an unusable name leaves the default alone";
    UErrorCode status = U_ZERO_ERROR;
    // Restores the saved default so later tests see the original locale.
    icu::Locale::setDefault(saved, status);
}

} // namespace
