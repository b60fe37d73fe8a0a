/*
 * Checks the two fixed looks FocusLineContent gives an issue type. The saved focus is blue, has no
 * remark and a 0.06 background. The current focus uses the accent colour, a 0.07 background and a
 * remark. Both share the scope symbol and take the focus name from the issue type.
 */
#include "Corvale/review-ui/FocusLineContent.h"

#include <gtest/gtest.h>

namespace focus_line_content_tests {

using Corvale::FocusLineContent;
using Corvale::IssueType;
using Corvale::NamedColor;

TEST(FocusLineContentTest, TheSavedFocusIsABlueLineWithoutRemark)
{
    const FocusLineContent content = FocusLineContent::savedFocus(IssueType::fluencyFillers);
    EXPECT_EQ(content.symbol, QStringLiteral("scope"));
    EXPECT_EQ(content.symbolColor, NamedColor::blue);
    EXPECT_EQ(content.label, QString::fromUtf8("下次重点"));
    EXPECT_EQ(content.focusName, QString::fromUtf8("减少填充词"));
    // A saved focus carries no remark at all, not an empty one.
    EXPECT_FALSE(content.remark.has_value());
    EXPECT_EQ(content.background, NamedColor::blue);
    EXPECT_DOUBLE_EQ(content.backgroundOpacity, 0.06);
}

TEST(FocusLineContentTest, TheCurrentFocusIsTintedAndSaysWhatTheReviewDoes)
{
    const FocusLineContent content = FocusLineContent::currentFocus(IssueType::answerStructure);
    EXPECT_EQ(content.symbol, QStringLiteral("scope"));
    EXPECT_EQ(content.symbolColor, NamedColor::accent);
    EXPECT_EQ(content.label, QString::fromUtf8("当前重点"));
    EXPECT_EQ(content.focusName, QString::fromUtf8("先说结论"));
    EXPECT_EQ(content.remark, QString::fromUtf8("复盘时会优先检查变化"));
    EXPECT_EQ(content.background, NamedColor::accent);
    EXPECT_DOUBLE_EQ(content.backgroundOpacity, 0.07);
}

} // namespace focus_line_content_tests
