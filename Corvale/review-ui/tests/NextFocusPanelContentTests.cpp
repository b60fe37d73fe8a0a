/*
 * Checks NextFocusPanelContent::make, which turns a list of issue types and an optional selection
 * into a fixed heading, an explanation and one choice per listed type, in the list's order. A
 * choice is marked only when its type equals the selection. It then gets the filled checkmark
 * symbol and the accent tint, while every other choice gets the plain circle and the secondary
 * tint.
 */
#include "Corvale/review-ui/NextFocusPanelContent.h"

#include <gtest/gtest.h>

#include <string>

namespace next_focus_panel_content_tests {

using Corvale::IssueType;
using Corvale::NamedColor;
using Corvale::NextFocusChoice;
using Corvale::NextFocusPanelContent;

// "name:symbol" of every choice, marked ones with "*".
std::string marks(const NextFocusPanelContent& content)
{
    // Folds the choices into one string so a whole panel can be compared against one expected
    // literal; the text is built in choice order, so order is checked too.
    std::string text;
    for (const NextFocusChoice& choice : content.choices) {
        text += choice.title.toStdString() + ":" + choice.symbol.toStdString();
        if (choice.isSelected) {
            text += "*";
        }
        text += ";";
    }
    return text;
}

TEST(NextFocusPanelContentTest, HeadingAndExplanation)
{
    // With no options the panel still carries its heading and explanation.
    const NextFocusPanelContent content = NextFocusPanelContent::make({}, std::nullopt);
    EXPECT_EQ(content.title, QString::fromUtf8("下次重点"));
    EXPECT_EQ(content.explanation, QString::fromUtf8("只选一个最值得留意的方向。下次复盘会优先告诉你它有没有改善。"));
    EXPECT_TRUE(content.choices.empty());
}

TEST(NextFocusPanelContentTest, OnlyTheSelectedOptionIsMarked)
{
    const std::vector<IssueType> options { IssueType::clarity, IssueType::confidenceHedging, IssueType::pacePauses };
    struct Case {
        const char* name;
        std::optional<IssueType> selected;
        const char* expected;
    };
    // A selection that is not among the options, like grammar here, marks nothing rather than
    // falling back to any choice.
    const Case cases[] = {
        { "nothing chosen", std::nullopt, "表达更清楚:circle;减少保留语:circle;语速和停顿:circle;" },
        { "chosen among the options", IssueType::confidenceHedging,
            "表达更清楚:circle;减少保留语:checkmark.circle.fill*;语速和停顿:circle;" },
        { "the first option", IssueType::clarity,
            "表达更清楚:checkmark.circle.fill*;减少保留语:circle;语速和停顿:circle;" },
        { "chosen but not offered", IssueType::grammar, "表达更清楚:circle;减少保留语:circle;语速和停顿:circle;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NextFocusPanelContent content = NextFocusPanelContent::make(options, c.selected);
        EXPECT_EQ(marks(content), c.expected);
        ASSERT_EQ(content.choices.size(), options.size());
        for (std::size_t index = 0; index < options.size(); ++index) {
            const NextFocusChoice& choice = content.choices[index];
            EXPECT_EQ(choice.type, options[index]);
            EXPECT_EQ(choice.tint, choice.isSelected ? NamedColor::accent : NamedColor::secondary);
        }
    }
}

TEST(NextFocusPanelContentTest, EveryTypeIsOfferedByItsNameInTheGivenOrder)
{
    const char* names[] = { "先说结论", "表达更清楚", "说得更简洁", "表达更直接", "减少保留语", "语气更得体",
        "语法准确", "用词准确", "减少填充词", "语速和停顿" };
    // allCases gives all ten types and the expected names follow that order, so pacePauses, the
    // last one, sits at index 9.
    const auto& all = IssueType::allCases();
    const NextFocusPanelContent content
        = NextFocusPanelContent::make(std::vector<IssueType>(all.begin(), all.end()), IssueType::pacePauses);
    ASSERT_EQ(content.choices.size(), 10u);
    for (std::size_t index = 0; index < 10; ++index) {
        EXPECT_EQ(content.choices[index].title, QString::fromUtf8(names[index])) << index;
        EXPECT_EQ(content.choices[index].isSelected, index == 9) << index;
    }

    // Listing pacePauses before answerStructure keeps that order, so choices follow the caller's
    // list, not the order of allCases.
    const NextFocusPanelContent reversed
        = NextFocusPanelContent::make({ IssueType::pacePauses, IssueType::answerStructure }, std::nullopt);
    EXPECT_EQ(marks(reversed), "语速和停顿:circle;先说结论:circle;");
}

} // namespace next_focus_panel_content_tests
