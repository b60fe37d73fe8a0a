/*
 * Tests NextFocusPanel: one button per IssueType option, with the selected type marked and clicks
 * reported through a callback. marks turns all the buttons into one string, so a whole panel is
 * compared in a single assertion. The tests show that the mark changes only through setSelected,
 * never through a click.
 */
#include "Corvale/ui/review/NextFocusPanel.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace next_focus_panel_tests {

using Corvale::IssueType;
using Corvale::NextFocusPanel;

// "name:symbol" of every button, marked ones with "*".
std::string marks(const NextFocusPanel& panel)
{
    std::string text;
    for (const QPushButton* button : panel.buttons()) {
        // Reads the symbol and selected dynamic properties that the panel sets on each button.
        text += button->text().toStdString() + ":" + button->property("symbol").toString().toStdString();
        if (button->property("selected").toBool()) {
            text += "*";
        }
        text += ";";
    }
    return text;
}

const std::vector<IssueType> threeOptions { IssueType::concision, IssueType::directness, IssueType::wordChoice };

TEST(NextFocusPanelTest, OnlyAChosenTypeAmongTheOptionsIsMarked)
{
    const NextFocusPanel none(threeOptions, std::nullopt, [](IssueType) {});
    EXPECT_EQ(marks(none), "说得更简洁:circle;表达更直接:circle;用词准确:circle;");
    // A chosen type that is not among the options marks no button.
    const NextFocusPanel elsewhere(threeOptions, IssueType::grammar, [](IssueType) {});
    EXPECT_EQ(marks(elsewhere), "说得更简洁:circle;表达更直接:circle;用词准确:circle;");
    const NextFocusPanel chosen(threeOptions, IssueType::wordChoice, [](IssueType) {});
    EXPECT_EQ(marks(chosen), "说得更简洁:circle;表达更直接:circle;用词准确:checkmark.circle.fill*;");
}

TEST(NextFocusPanelTest, EveryClickHandsOverItsTypeAndChangesNothingUntilThePageAnswers)
{
    std::vector<IssueType> chosen;
    NextFocusPanel panel(threeOptions, IssueType::directness, [&chosen](IssueType type) { chosen.push_back(type); });
    panel.show();
    // The click reports concision, yet directness stays marked until setSelected is called.
    QTest::mouseClick(panel.buttons()[0], Qt::LeftButton);
    ASSERT_EQ(chosen, std::vector<IssueType> { IssueType::concision });
    EXPECT_EQ(marks(panel), "说得更简洁:circle;表达更直接:checkmark.circle.fill*;用词准确:circle;");

    // The type chosen already is handed over again.
    QTest::mouseClick(panel.buttons()[1], Qt::LeftButton);
    QTest::mouseClick(panel.buttons()[1], Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<IssueType> { IssueType::concision, IssueType::directness, IssueType::directness }));

    panel.setSelected(IssueType::concision);
    EXPECT_EQ(marks(panel), "说得更简洁:checkmark.circle.fill*;表达更直接:circle;用词准确:circle;");
    // Passing nullopt clears the mark from every button.
    panel.setSelected(std::nullopt);
    EXPECT_EQ(marks(panel), "说得更简洁:circle;表达更直接:circle;用词准确:circle;");
}

TEST(NextFocusPanelTest, TenOptionsStayOnOneRowWhole)
{
    // The test expects allCases to give ten types, with pacePauses last and chosen.
    const auto& all = IssueType::allCases();
    NextFocusPanel panel(std::vector<IssueType>(all.begin(), all.end()), IssueType::pacePauses, [](IssueType) {});
    panel.show();
    panel.adjustSize();
    const auto& buttons = panel.buttons();
    ASSERT_EQ(buttons.size(), 10u);
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        const QRect geometry = buttons[index]->geometry();
        SCOPED_TRACE(index);
        // The same top for every button means they sit on one row. Being contained in panel.rect()
        // means none is cut off.
        EXPECT_EQ(geometry.top(), buttons[0]->geometry().top());
        EXPECT_TRUE(panel.rect().contains(geometry));
        // Wide enough for its whole label.
        EXPECT_GE(geometry.width(), buttons[index]->sizeHint().width());
        if (index > 0) {
            // Each button starts to the right of the previous button's right edge, so no two
            // overlap.
            EXPECT_GT(geometry.left(), buttons[index - 1]->geometry().right());
        }
    }
    EXPECT_EQ(buttons[9]->text(), QString::fromUtf8("语速和停顿"));
    EXPECT_TRUE(buttons[9]->property("selected").toBool());
}

} // namespace next_focus_panel_tests
