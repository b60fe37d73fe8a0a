/*
 * Checks that InterfaceLanguage::install chooses the interface locale. Given the C locale, it
 * falls back to zh_CN for Qt's default locale, for the platform's date formatting and for Qt's own
 * dialog texts. A real locale such as en_US is followed as given. Each test installs into a local
 * translator and restores the process-wide Qt and ICU defaults through a scope guard, so later
 * tests start from the state these found.
 */
#include "Corvale/ui/shell/InterfaceLanguage.h"

#include "Platform/text/DateTimeFormatting.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTranslator>

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace interface_language_tests {

using Corvale::InterfaceLanguage;

// 2026-12-12 22:41 UTC.
const auto evening = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'115'260));

// Puts back the process-wide defaults the set-up changes.
auto restoreLanguageAfterwards(QTranslator& translator)
{
    // The earlier defaults are captured when the guard is made, before install changes them. The
    // translator is captured by reference; it is declared before the guard, so it is destroyed
    // after the guard runs.
    return qScopeGuard([&translator, qtBefore = QLocale(), icuBefore = icu::Locale::getDefault()] {
        QCoreApplication::removeTranslator(&translator);
        QLocale::setDefault(qtBefore);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icuBefore, status);
    });
}

QString fileDialogLookIn()
{
    // A string from Qt's own file dialog, used to probe whether Qt's translations were loaded.
    return QCoreApplication::translate("QFileDialog", "Look in:");
}

TEST(InterfaceLanguage, WithoutARealLocaleDatesNumbersAndQtsDialogsAreChinese)
{
    QTranslator translator;
    const auto restore = restoreLanguageAfterwards(translator);

    const QLocale locale = InterfaceLanguage::install(translator, QLocale::c());

    EXPECT_EQ(locale.name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(Platform::text::fullDateShortTime(evening, std::nullopt, "UTC"), u"2026年12月12日星期六 22:41");
    EXPECT_EQ(Platform::text::mediumDateShortTime(evening, std::nullopt, "UTC"), u"2026年12月12日 22:41");
    // An empty translator means the system lacks Qt's Chinese translation files, and the message
    // names what to install rather than failing on the next check.
    ASSERT_FALSE(translator.isEmpty()) << "Qt's Chinese translations are missing (qt6-translations-l10n)";
    EXPECT_NE(fileDialogLookIn(), QStringLiteral("Look in:"));
    EXPECT_TRUE(fileDialogLookIn().contains(QChar(0x67e5))) << fileDialogLookIn().toStdString();
}

TEST(InterfaceLanguage, ARealLocaleIsFollowed)
{
    QTranslator translator;
    const auto restore = restoreLanguageAfterwards(translator);

    const QLocale locale = InterfaceLanguage::install(translator, QLocale(QStringLiteral("en_US")));

    EXPECT_EQ(locale.name(), QStringLiteral("en_US"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(
        Platform::text::fullDateShortTime(evening, std::nullopt, "UTC").rfind(u"Saturday, December 12, 2026", 0), 0u);
    EXPECT_EQ(fileDialogLookIn(), QStringLiteral("Look in:"));
}

} // namespace interface_language_tests
