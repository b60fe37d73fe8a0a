/*
 * Tests SavedFocusView and CurrentFocusView, which both show a "scope" symbol, a heading label and
 * the focus type's name in plain-text labels found by object name. The saved view hides its remark
 * and can change type in place. The current view shows its remark, right-aligned 14 px from its
 * edge, and keeps a 12 px gap before it even at its least width.
 */
#include "Corvale/ui/review/CurrentFocusView.h"
#include "Corvale/ui/review/SavedFocusView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace focus_line_view_tests {

using Corvale::CurrentFocusView;
using Corvale::IssueType;
using Corvale::SavedFocusView;

// Failures are recorded with EXPECT rather than ASSERT, and every label found must be plain text.
QLabel* child(const QWidget& view, const char* name)
{
    auto* label = view.findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_NE(label, nullptr) << name;
    if (label != nullptr) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    return label;
}

QString symbolOf(const QWidget& view)
{
    // Returns the "symbol" property of the first label that has one, or an empty string when none
    // does.
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->property("symbol").isValid()) {
            return label->property("symbol").toString();
        }
    }
    return {};
}

TEST(FocusLineViewTest, TheSavedFocusNamesTheTypeWithoutRemark)
{
    SavedFocusView view(IssueType::toneDiplomacy);
    view.resize(480, view.sizeHint().height());
    view.show();
    EXPECT_EQ(symbolOf(view), QStringLiteral("scope"));
    EXPECT_EQ(child(view, "focusLabel")->text(), QString::fromUtf8("下次重点"));
    EXPECT_EQ(child(view, "focusName")->text(), QString::fromUtf8("语气更得体"));
    EXPECT_FALSE(child(view, "focusRemark")->isVisible());

    // Changes the name in the same view without rebuilding it.
    view.setFocusType(IssueType::grammar);
    EXPECT_EQ(child(view, "focusName")->text(), QString::fromUtf8("语法准确"));
}

TEST(FocusLineViewTest, TheCurrentFocusEndsWithItsRemarkAtTheFarEnd)
{
    CurrentFocusView view(IssueType::confidenceHedging);
    view.resize(560, view.sizeHint().height());
    view.show();
    EXPECT_EQ(symbolOf(view), QStringLiteral("scope"));
    EXPECT_EQ(child(view, "focusLabel")->text(), QString::fromUtf8("当前重点"));
    QLabel* name = child(view, "focusName");
    QLabel* remark = child(view, "focusRemark");
    EXPECT_EQ(name->text(), QString::fromUtf8("减少保留语"));
    EXPECT_EQ(remark->text(), QString::fromUtf8("复盘时会优先检查变化"));
    EXPECT_TRUE(remark->isVisible());
    // QRect's right edge is inclusive, so at width 560 this is 560 − 1 − 14 = 545: a 14 px right
    // inset.
    EXPECT_EQ(remark->geometry().right(), view.width() - 1 - 14);

    // Squeezed to its least width, a gap of 12 stays before the remark.
    view.resize(view.minimumSizeHint().width(), view.height());
    // Subtracting 1 more turns the two inclusive edges into the count of pixels strictly between
    // them.
    EXPECT_GE(remark->geometry().left() - name->geometry().right() - 1, 12);
}

} // namespace focus_line_view_tests
