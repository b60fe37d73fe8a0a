/*
 * Checks ReviewIssueCardContent, which turns one coaching issue into what the three-page issue
 * card shows. make takes the issue, whether the review is saved, whether the card is favourited,
 * whether it can be replaced, and an optional progress label. From these it fills the page texts,
 * the favourite button, the replacement menu flag and numbered practice rows. Static helpers give
 * the progress and page chips, the fixed menu texts, the sentences the card speaks, and the key
 * under which their audio is preloaded.
 */
#include "Corvale/review-ui/ReviewIssueCardContent.h"

#include <gtest/gtest.h>

namespace review_issue_card_content_tests {

using Corvale::CoachingIssue;
using Corvale::IssueFeedback;
using Corvale::IssueType;
using Corvale::NamedColor;
using Corvale::ReviewIssueCardContent;

// Builds the same concision issue each time and only swaps the practice examples, so each test
// controls exactly which examples the card sees.
CoachingIssue cardIssue(QStringList examples)
{
    CoachingIssue issue(*Platform::Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), IssueType::concision,
        QString::fromUtf8("说得更简洁"), QString::fromUtf8("你用了“basically”开头。"),
        QString::fromUtf8("听的人要等很久才听到重点。"), QStringLiteral("We ship on Friday."),
        QString::fromUtf8("先说结论"), QStringLiteral("so basically we ship on Friday"), 70, {});
    // The constructor fills an empty list with the better version; the card
    // shows whatever list the issue holds.
    issue.practiceExamples = std::move(examples);
    return issue;
}

TEST(ReviewIssueCardContentTest, ProgressChipIsGreenOnlyForExactlyImproved)
{
    struct Case {
        const char* name;
        std::optional<QString> label;
        std::optional<NamedColor> color;
    };
    // Only the exact text "有所改善" is green. Any other present label is a secondary chip, even an
    // empty one or one that merely contains it, and an absent label gives no chip.
    const Case cases[] = {
        { "improved", QString::fromUtf8("有所改善"), NamedColor::green },
        { "first time", QString::fromUtf8("首次出现"), NamedColor::secondary },
        { "a count", QString::fromUtf8("3 次出现"), NamedColor::secondary },
        { "longer text containing improved", QString::fromUtf8("有所改善了"), NamedColor::secondary },
        { "improved with a space", QString::fromUtf8(" 有所改善"), NamedColor::secondary },
        { "empty but present", QString(), NamedColor::secondary },
        { "absent", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chip = ReviewIssueCardContent::progressChipFor(c.label);
        ASSERT_EQ(chip.has_value(), c.color.has_value());
        if (chip) {
            EXPECT_EQ(chip->text, *c.label);
            EXPECT_EQ(chip->color, *c.color);
            // Every progress chip uses the same 0.10 background whatever its colour.
            EXPECT_DOUBLE_EQ(chip->backgroundOpacity, 0.10);
        }
    }
}

TEST(ReviewIssueCardContentTest, FavouriteOnlyForASavedReview)
{
    const CoachingIssue issue = cardIssue({ QStringLiteral("One.") });
    // Not saved means no favourite button, even with the favourited flag on.
    EXPECT_FALSE(ReviewIssueCardContent::make(issue, false, true, true, std::nullopt).favourite.has_value());

    const auto starred = ReviewIssueCardContent::make(issue, true, true, true, std::nullopt).favourite;
    ASSERT_TRUE(starred.has_value());
    EXPECT_EQ(starred->symbol, QStringLiteral("star.fill"));
    EXPECT_EQ(starred->toolTip, QString::fromUtf8("取消收藏"));

    const auto plain = ReviewIssueCardContent::make(issue, true, false, true, std::nullopt).favourite;
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->symbol, QStringLiteral("star"));
    EXPECT_EQ(plain->toolTip, QString::fromUtf8("收藏这张卡片"));
    EXPECT_EQ(ReviewIssueCardContent::favouriteTitle(), QString::fromUtf8("收藏"));
}

TEST(ReviewIssueCardContentTest, ReplacementMenuOffersTwoReasonsNeverUseful)
{
    const CoachingIssue issue = cardIssue({});
    // The fourth argument alone decides whether the replacement menu is shown.
    EXPECT_TRUE(ReviewIssueCardContent::make(issue, false, false, true, std::nullopt).showsReplacementMenu);
    EXPECT_FALSE(ReviewIssueCardContent::make(issue, false, false, false, std::nullopt).showsReplacementMenu);
    EXPECT_EQ(ReviewIssueCardContent::replacementTitle(), QString::fromUtf8("不适合我"));
    EXPECT_EQ(ReviewIssueCardContent::replacementToolTip(), QString::fromUtf8("移除这张卡片并显示下一项建议"));
    // Exactly two reasons are offered, in this order, each tied to its IssueFeedback value.
    const auto choices = ReviewIssueCardContent::replacementChoices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].title, QString::fromUtf8("这项对我不重要"));
    EXPECT_EQ(choices[0].reason, IssueFeedback::notImportant);
    EXPECT_EQ(choices[1].title, QString::fromUtf8("这项判断不准确"));
    EXPECT_EQ(choices[1].reason, IssueFeedback::wrong);
}

TEST(ReviewIssueCardContentTest, PracticeRowsAreNumberedWithDividersBetween)
{
    struct Case {
        QStringList examples;
        std::vector<const char*> texts;
        int dividers;
    };
    // Rows are numbered from 1 in list order, and repeats get their own row; with n examples, n −
    // 1 rows carry a divider.
    const Case cases[] = {
        { {}, {}, 0 },
        { { QStringLiteral("Only one.") }, { "1. Only one." }, 0 },
        { { QStringLiteral("First."), QStringLiteral("Second."), QStringLiteral("First.") },
            { "1. First.", "2. Second.", "3. First." }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.examples.size());
        const auto content = ReviewIssueCardContent::make(cardIssue(c.examples), false, false, true, std::nullopt);
        EXPECT_EQ(content.practiceHeading, QString::fromUtf8("听一句，跟读一句"));
        ASSERT_EQ(content.practiceRows.size(), c.texts.size());
        int dividers = 0;
        for (std::size_t index = 0; index < c.texts.size(); ++index) {
            EXPECT_EQ(content.practiceRows[index].text, QString::fromUtf8(c.texts[index]));
            // The row keeps the bare sentence for playback, while its text carries the number.
            EXPECT_EQ(content.practiceRows[index].sentence, c.examples[static_cast<qsizetype>(index)]);
            dividers += content.practiceRows[index].hasDivider ? 1 : 0;
        }
        EXPECT_EQ(dividers, c.dividers);
        if (!content.practiceRows.empty()) {
            // The last row never has a divider, so a single example gives none.
            EXPECT_FALSE(content.practiceRows.back().hasDivider);
        }
    }
}

TEST(ReviewIssueCardContentTest, PagesShowTheIssuesTexts)
{
    const CoachingIssue issue = cardIssue({ QStringLiteral("We ship on Friday.") });
    // A progress label is passed here, yet the page texts checked below do not depend on it.
    const auto content = ReviewIssueCardContent::make(issue, false, false, true, QString::fromUtf8("首次出现"));
    EXPECT_EQ(content.title, QString::fromUtf8("说得更简洁"));
    EXPECT_EQ(content.whatHappened, QString::fromUtf8("你用了“basically”开头。"));
    EXPECT_EQ(content.whyItMatters, QString::fromUtf8("听的人要等很久才听到重点。"));
    EXPECT_EQ(content.evidenceHeading, QString::fromUtf8("对应原文"));
    // The quoted word is set off by thin spaces.
    EXPECT_EQ(content.evidence.text, QString::fromUtf8("so \u2009basically\u2009 we ship on Friday"));
    EXPECT_EQ(content.originalHeading, QString::fromUtf8("原文"));
    EXPECT_EQ(content.originalSentence, QStringLiteral("so basically we ship on Friday"));
    EXPECT_EQ(content.betterHeading, QString::fromUtf8("优化说法"));
    // The better sentence is compared with spokenBetterVersion, so any change to how the issue
    // speaks its better version shows here too.
    EXPECT_EQ(content.betterSentence, issue.spokenBetterVersion());
    EXPECT_EQ(content.practiceFocus, QString::fromUtf8("先说结论"));
}

TEST(ReviewIssueCardContentTest, PageChipsFollowThePage)
{
    const char* names[] = { "问题", "练习", "对照" };
    const NamedColor colors[] = { NamedColor::orange, NamedColor::blue, NamedColor::teal };
    for (int page = 0; page < 3; ++page) {
        // Page chips use the same names and colours as ReviewIssueCardPaging, with a 0.13
        // background.
        const auto chip = ReviewIssueCardContent::pageChip(page);
        EXPECT_EQ(chip.text, QString::fromUtf8(names[page]));
        EXPECT_EQ(chip.color, colors[page]);
        EXPECT_DOUBLE_EQ(chip.backgroundOpacity, 0.13);
    }
}

TEST(ReviewIssueCardContentTest, SentencesAreExamplesThenEvidenceThenBetterVersionWithRepeats)
{
    const CoachingIssue issue = cardIssue({ QStringLiteral("We ship on Friday."), QStringLiteral("Second one.") });
    // The order is every practice example, then the original sentence, then the better version;
    // nothing is removed when a sentence repeats.
    EXPECT_EQ(ReviewIssueCardContent::sentences(issue),
        (QStringList { QStringLiteral("We ship on Friday."), QStringLiteral("Second one."),
            QStringLiteral("so basically we ship on Friday"), issue.spokenBetterVersion() }));
    // With no examples, only the original and the better version remain.
    EXPECT_EQ(ReviewIssueCardContent::sentences(cardIssue({})),
        (QStringList { QStringLiteral("so basically we ship on Friday"), issue.spokenBetterVersion() }));
}

TEST(ReviewIssueCardContentTest, PreloadKeyIsTheUpperCaseIdAndTheVoice)
{
    const auto id = *Platform::Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    // The key is the id in upper case, a bar, then the voice; an empty voice leaves the bar at the
    // end.
    EXPECT_EQ(ReviewIssueCardContent::preloadKey(id, QStringLiteral("af_heart")),
        QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D|af_heart"));
    EXPECT_EQ(
        ReviewIssueCardContent::preloadKey(id, QString()), QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D|"));
}

} // namespace review_issue_card_content_tests
