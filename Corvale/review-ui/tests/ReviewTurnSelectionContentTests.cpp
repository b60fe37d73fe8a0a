/*
 * Checks the selection page's fixed texts, the count line and submit title derived from the
 * included count, and the one-based meta lines. It also checks the row look chosen from the
 * selected and pending flags. Last comes IndexedReviewTurn::enumerated, which pairs each turn with
 * its current position and its ID.
 */
#include "Corvale/review-ui/IndexedReviewTurn.h"
#include "Corvale/review-ui/ReviewTurnRowLook.h"
#include "Corvale/review-ui/ReviewTurnSelectionContent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace review_turn_selection_content_tests {

using Corvale::IndexedReviewTurn;
using Corvale::ReviewTurnRowLook;
using Corvale::ReviewTurnSelectionContent;
using Corvale::SpeechTurn;
using Background = ReviewTurnRowLook::Background;

TEST(ReviewTurnSelectionContentTest, PageTexts)
{
    EXPECT_EQ(ReviewTurnSelectionContent::title(), QString::fromUtf8("选择用于本次复盘的内容"));
    EXPECT_EQ(ReviewTurnSelectionContent::subtitle(),
        QString::fromUtf8("默认使用全部片段。取消勾选的段落会从本次加密转写中移除，也不会参与复盘。"));
    EXPECT_EQ(ReviewTurnSelectionContent::selectAllTitle(), QString::fromUtf8("全选"));
    EXPECT_EQ(ReviewTurnSelectionContent::clearSelectionTitle(), QString::fromUtf8("清空选择"));
    EXPECT_EQ(ReviewTurnSelectionContent::backTitle(), QString::fromUtf8("返回"));
    EXPECT_EQ(ReviewTurnSelectionContent::editToolTip(), QString::fromUtf8("修正这一段识别文字"));
    EXPECT_EQ(ReviewTurnSelectionContent::editSymbol(), QStringLiteral("pencil"));
}

TEST(ReviewTurnSelectionContentTest, CountLineAndSubmitTitleFollowTheIncludedTurns)
{
    struct Case {
        std::int64_t included;
        std::int64_t total;
        const char* countLine;
        const char* submit;
    };
    // The submit title depends only on the included count. Zero gives the save-and-finish text
    // even when turns exist; any other count gives the generate text.
    const Case cases[] = {
        { 0, 0, "已选择 0 / 0 段", "保存并结束" },
        { 0, 12, "已选择 0 / 12 段", "保存并结束" },
        { 1, 1, "已选择 1 / 1 段", "生成本次复盘" },
        { 3, 12, "已选择 3 / 12 段", "生成本次复盘" },
        // Plain decimals: no grouping, whatever the locale.
        { 12345, 1234567, "已选择 12345 / 1234567 段", "生成本次复盘" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countLine);
        EXPECT_EQ(ReviewTurnSelectionContent::countLine(c.included, c.total), QString::fromUtf8(c.countLine));
        EXPECT_EQ(ReviewTurnSelectionContent::submitTitle(c.included), QString::fromUtf8(c.submit));
    }
}

TEST(ReviewTurnSelectionContentTest, TheMetaLineNumbersFromOne)
{
    // Index 0 shows as 1 and 11999 as 12000, again without grouping.
    EXPECT_EQ(
        ReviewTurnSelectionContent::metaLine(0, QStringLiteral("14:05:31")), QString::fromUtf8("第 1 段 · 14:05:31"));
    EXPECT_EQ(ReviewTurnSelectionContent::metaLine(11999, QStringLiteral("09:00:00")),
        QString::fromUtf8("第 12000 段 · 09:00:00"));
}

TEST(ReviewTurnSelectionContentTest, RowsReadOrangeWhileStagedAndSelectedWhileIncluded)
{
    struct Case {
        bool selected;
        bool pending;
        Background background;
    };
    // A pending toggle wins over selection for the background, but white text follows selected
    // alone.
    const Case cases[] = {
        { false, false, Background::clear },
        { true, false, Background::selection },
        { false, true, Background::pendingToggle },
        { true, true, Background::pendingToggle },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", pending " << c.pending);
        const ReviewTurnRowLook look = ReviewTurnRowLook::of(c.selected, c.pending);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.whiteText, c.selected);
    }
    // Compared with exact equality, so the constants must match these literals to the bit.
    EXPECT_EQ(ReviewTurnRowLook::pendingToggleOpacity, 0.62);
    EXPECT_EQ(ReviewTurnRowLook::selectedMetaOpacity, 0.78);
}

TEST(ReviewTurnSelectionContentTest, ItemsCarryTheirTurnsIdAndCurrentPosition)
{
    const auto start = std::chrono::system_clock::now();
    std::vector<SpeechTurn> turns;
    for (int index = 0; index < 3; ++index) {
        // Turns one second apart, with random IDs and distinct texts, so each item can be matched
        // to its source turn.
        turns.push_back(SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(index), 800,
            QStringLiteral("turn %1").arg(index), std::nullopt });
    }
    EXPECT_TRUE(IndexedReviewTurn::enumerated({}).empty());

    std::vector<IndexedReviewTurn> items = IndexedReviewTurn::enumerated(turns);
    ASSERT_EQ(items.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        // The index is the position in the given vector, and the ID is the turn's own ID.
        EXPECT_EQ(items[index].index, index);
        EXPECT_EQ(items[index].turn, turns[index]);
        EXPECT_EQ(items[index].id, turns[index].id);
    }

    // A turn put in front moves every other one down a place.
    const SpeechTurn first { Platform::Uuid::random(), start, 100, QStringLiteral("new"), std::nullopt };
    turns.insert(turns.begin(), first);
    // Rebuilding after the insert numbers the items from their new positions, so the old last turn
    // is now item 3.
    items = IndexedReviewTurn::enumerated(turns);
    EXPECT_EQ(items[0].turn.text, QStringLiteral("new"));
    EXPECT_EQ(items[3].index, 3);
    EXPECT_EQ(items[3].turn.text, QStringLiteral("turn 2"));
}

} // namespace review_turn_selection_content_tests
