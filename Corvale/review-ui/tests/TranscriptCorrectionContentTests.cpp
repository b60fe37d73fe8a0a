/*
 * Tests TranscriptCorrectionContent: the sheet's fixed texts, when the splitting hint shows, and
 * when saving is allowed. The hint shows once the text passes any one of 120 words, 800 Unicode
 * scalars or 1200 UTF-8 bytes. Saving needs at least one character that is not whitespace.
 */
#include "Corvale/review-ui/TranscriptCorrectionContent.h"

#include <gtest/gtest.h>

namespace transcript_correction_content_tests {

using Corvale::TranscriptCorrectionContent;

// Concatenates `count` copies of `piece`, so the sizes in the case names follow by multiplication.
QString repeated(const QString& piece, int count)
{
    return piece.repeated(count);
}

// Outside the BMP: two UTF-16 units, four UTF-8 bytes, one scalar.
const QString emoji = QString::fromUtf8("😀");
// One UTF-16 unit and three UTF-8 bytes.
const QString hanzi = QString::fromUtf8("中");
// One scalar and two UTF-8 bytes, so 600 of them land exactly on the byte limit.
const QString eAcute = QString::fromUtf8("é");

// The texts are compared exactly, so a wording change must be made here too.
TEST(TranscriptCorrectionContentTest, SheetTexts)
{
    EXPECT_EQ(TranscriptCorrectionContent::title(), QString::fromUtf8("修正识别文字"));
    EXPECT_EQ(TranscriptCorrectionContent::explanation(),
        QString::fromUtf8("只修正你确实说过的内容；保存后会替换本次复盘使用的转写。"));
    EXPECT_EQ(TranscriptCorrectionContent::splittingHint(),
        QString::fromUtf8("每段最多 120 个词，同时限制字符和文本大小。内容较长，保存时会自动拆成多段，不会删掉文字。"));
    EXPECT_EQ(TranscriptCorrectionContent::cancelTitle(), QString::fromUtf8("取消"));
    EXPECT_EQ(TranscriptCorrectionContent::saveTitle(), QString::fromUtf8("保存修正"));
}

// Each limit exactly reached and just passed. UTF-16 length is no stand-in
// for either count: an emoji is two units, four bytes and one scalar; a
// Chinese character one unit and three bytes.
TEST(TranscriptCorrectionContentTest, TheHintShowsPastAnyOfTheThreeLimits)
{
    struct Case {
        const char* name;
        QString text;
        bool hint;
    };
    // "700 a + 100 emoji" gives 800 scalars, 700 + 400 = 1100 bytes and 900 UTF-16 units, all
    // within limits. A count by UTF-16 length would see 900 and show the hint. "120 words" is only
    // 600 characters and bytes, so it tests the word limit alone.
    const Case cases[] = {
        { "empty", QString(), false },
        { "120 words", repeated(QStringLiteral("word "), 120), false },
        { "121 words", repeated(QStringLiteral("word "), 121), true },
        { "800 ASCII scalars in one word", repeated(QStringLiteral("a"), 800), false },
        { "801 ASCII scalars in one word", repeated(QStringLiteral("a"), 801), true },
        { "800 scalars of which 100 emoji: 900 UTF-16 units, 1100 bytes",
            repeated(QStringLiteral("a"), 700) + repeated(emoji, 100), false },
        { "801 scalars of which 100 emoji", repeated(QStringLiteral("a"), 701) + repeated(emoji, 100), true },
        { "300 emoji: 1200 bytes", repeated(emoji, 300), false },
        { "301 emoji: 1204 bytes in 602 UTF-16 units", repeated(emoji, 301), true },
        { "400 Chinese characters: 1200 bytes", repeated(hanzi, 400), false },
        { "401 Chinese characters: 1203 bytes in 401 UTF-16 units", repeated(hanzi, 401), true },
        { "600 letters and 200 Chinese characters: 800 scalars, 1200 bytes",
            repeated(QStringLiteral("a"), 600) + repeated(hanzi, 200), false },
        { "600 accented letters: 1200 bytes", repeated(eAcute, 600), false },
        { "601 accented letters: 1202 bytes", repeated(eAcute, 601), true },
        { "surrounding whitespace counts", QStringLiteral("  ") + repeated(QStringLiteral("a"), 799), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hint depends on the text alone.
        EXPECT_EQ(TranscriptCorrectionContent::showsSplittingHint(c.text), c.hint);
    }
}

TEST(TranscriptCorrectionContentTest, SavingNeedsMoreThanWhitespaceAndLineBreaks)
{
    struct Case {
        const char* name;
        QString text;
        bool enabled;
    };
    const Case cases[] = {
        { "empty", QString(), false },
        { "spaces", QStringLiteral("   "), false },
        { "line breaks", QStringLiteral("\n\r\n"), false },
        { "tabs, spaces and line breaks", QStringLiteral(" \t\n \n\t"), false },
        { "ideographic and no-break spaces", QString::fromUtf8("\u3000\u00a0\u2028"), false },
        { "one letter", QStringLiteral("x"), true },
        { "text between spaces", QStringLiteral("  fixed text \n"), true },
        { "one Chinese character among line breaks", QString::fromUtf8("\n中\n"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptCorrectionContent::isSaveEnabled(c.text), c.enabled);
    }
}

} // namespace transcript_correction_content_tests
