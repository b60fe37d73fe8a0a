/*
 * Checks how ReviewProcessingContent::make turns one snapshot of ReviewProcessingFields into what
 * the processing screen shows. That covers the four pipeline values, the active step and stage
 * area, the running round's progress row, state labels and legend counts, and the tile the running
 * count has reached, with when to scroll to it. It also covers the recent entries and the cloud
 * and saving texts. Most tests start from running(), change a field or two and rebuild, so each
 * expectation traces back to its numbers. ReviewTileLook and ReviewTileGrid are checked alongside:
 * the per-state tile look and a 25-column tile field seen through a four-row window.
 */
#include "Corvale/review-ui/ReviewProcessingContent.h"
#include "Corvale/review-ui/ReviewTileGrid.h"
#include "Corvale/review-ui/ReviewTileLook.h"

#include <gtest/gtest.h>

namespace review_processing_content_tests {

using Corvale::ReviewLegendItem;
using Corvale::ReviewPipelineStep;
using Corvale::ReviewProcessingColor;
using Corvale::ReviewProcessingContent;
using Corvale::ReviewProcessingFields;
using Corvale::ReviewProcessingItem;
using Corvale::ReviewProcessingTrailItem;
using Corvale::ReviewProgressRow;
using Corvale::ReviewTileGrid;
using Corvale::ReviewTileLook;
using Stage = Corvale::ReviewProcessingStage;
using State = ReviewProcessingItem::State;
using Area = ReviewProcessingContent::StageArea;

// Every stage in run order, for expectations that must hold at each stage.
constexpr Stage allStages[] = { Stage::finalizingTranscript, Stage::preselecting, Stage::localReview,
    Stage::candidateSelection, Stage::packing, Stage::cloudReview, Stage::saving };

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// IDs are random, so tests compare against the IDs of the list they built; names count from 1
// through the pre-increment.
QList<ReviewProcessingItem> items(std::initializer_list<State> states)
{
    QList<ReviewProcessingItem> list;
    int number = 0;
    for (const State state : states) {
        list.append({ Platform::Uuid::random(), QStringLiteral("excerpt %1").arg(++number), state });
    }
    return list;
}

// All tiles are pending, so only the running counts, not the states, decide the judged tile.
QList<ReviewProcessingItem> pendingItems(int count)
{
    QList<ReviewProcessingItem> list;
    for (int index = 0; index < count; ++index) {
        list.append({ Platform::Uuid::random(), QStringLiteral("excerpt %1").arg(index), State::pending });
    }
    return list;
}

// A run in the middle of things: every count differs from the others, and
// three of the five tiles are flagged (two need practice, one is unsure).
ReviewProcessingFields running(Stage stage)
{
    // The legend counts below follow from this list: 2 needsReview, 1 uncertain and 1 clear, while
    // the pending item counts toward none of them.
    return ReviewProcessingFields {
        .stage = stage,
        .progressText = text("正在准备本次复盘…"),
        .selectedTurnCount = 140,
        .ruleScannedCount = 5,
        .localReviewedCount = 12,
        .localTotalCount = 40,
        .localLimit = 80,
        .preliminaryCount = 46,
        .preliminaryResolved = false,
        .candidateScannedCount = 2,
        .candidateSelectionTotal = 6,
        .candidateCount = 9,
        .candidateResolved = false,
        .effectiveCandidateLimit = 30,
        .cardsResolved = false,
        .cardLimit = 3,
        .dailyReviewCount = 4,
        .previewItems
        = items({ State::needsReview, State::clear, State::uncertain, State::pending, State::needsReview }),
    };
}

TEST(ReviewProcessingContentTest, TheFirstValueIsEverythingUntilTheSelectionIsCounted)
{
    // A count of zero or below shows the fixed word, and any positive count shows as plain
    // decimals.
    const std::pair<int, const char*> cases[]
        = { { 0, "全部" }, { -3, "全部" }, { 1, "1" }, { 7, "7" }, { 12345, "12345" } };
    for (const auto& [count, expected] : cases) {
        ReviewProcessingFields fields = running(Stage::preselecting);
        fields.selectedTurnCount = count;
        EXPECT_EQ(ReviewProcessingContent::make(fields).allValue, text(expected)) << count;
    }
}

TEST(ReviewProcessingContentTest, TheLocalValueCountsWhatTheStageHasAndTheLimit)
{
    struct Case {
        Stage stage;
        bool preliminaryResolved;
        const char* expected;
    };
    // The local value is n over localLimit. While preselecting, n is the number of flagged preview
    // items; during localReview it is localReviewedCount. In every other stage n is
    // preliminaryCount once preliminaryResolved is set, else 0, so candidateSelection resolved
    // gives 46/80.
    const Case cases[] = {
        { Stage::finalizingTranscript, false, "0/80" },
        { Stage::finalizingTranscript, true, "46/80" },
        // The flagged tiles while the prescreen runs, resolved or not.
        { Stage::preselecting, false, "3/80" },
        { Stage::preselecting, true, "3/80" },
        // The on-device rerank's own count.
        { Stage::localReview, false, "12/80" },
        { Stage::localReview, true, "12/80" },
        { Stage::candidateSelection, false, "0/80" },
        { Stage::candidateSelection, true, "46/80" },
        { Stage::packing, true, "46/80" },
        { Stage::cloudReview, false, "0/80" },
        { Stage::saving, true, "46/80" },
    };
    for (const Case& c : cases) {
        ReviewProcessingFields fields = running(c.stage);
        fields.preliminaryResolved = c.preliminaryResolved;
        EXPECT_EQ(ReviewProcessingContent::make(fields).localValue, text(c.expected))
            << static_cast<int>(c.stage) << " resolved " << c.preliminaryResolved;
    }
}

TEST(ReviewProcessingContentTest, TheCloudValueCountsTheKeptCandidatesOnceResolved)
{
    for (const Stage stage : allStages) {
        ReviewProcessingFields fields = running(stage);
        fields.candidateResolved = true;
        // Once resolved, the value is candidateCount over effectiveCandidateLimit, 9/30 at every
        // stage.
        EXPECT_EQ(ReviewProcessingContent::make(fields).cloudValue, text("9/30")) << static_cast<int>(stage);

        fields.candidateResolved = false;
        // Before that only the final selection counts, by its flagged tiles.
        const char* unresolved = stage == Stage::candidateSelection ? "3/30" : "0/30";
        EXPECT_EQ(ReviewProcessingContent::make(fields).cloudValue, text(unresolved)) << static_cast<int>(stage);
    }
}

TEST(ReviewProcessingContentTest, TheCardValueCountsTheReviewOnceTheCardsAreReady)
{
    for (const Stage stage : allStages) {
        ReviewProcessingFields fields = running(stage);
        // Until cardsResolved is set the card value is 0 over cardLimit. After that it is
        // dailyReviewCount 4 over limit 3, kept even though it passes the limit.
        EXPECT_EQ(ReviewProcessingContent::make(fields).cardValue, text("0/3"));
        fields.cardsResolved = true;
        EXPECT_EQ(ReviewProcessingContent::make(fields).cardValue, text("4/3"));
    }
}

TEST(ReviewProcessingContentTest, EachStageMarksItsStepAndChoosesItsArea)
{
    struct Case {
        Stage stage;
        ReviewPipelineStep step;
        Area area;
        const char* roundTitle;
    };
    // Only the three counting rounds get their own round title, and the others share one text. The
    // step moves on at candidateSelection, which is already cloudReview while its area is still
    // localScreening.
    const Case cases[] = {
        { Stage::finalizingTranscript, ReviewPipelineStep::allFragments, Area::none, "正在整理重点片段" },
        { Stage::preselecting, ReviewPipelineStep::localReview, Area::localScreening, "第一轮 · 逐段检查全部内容" },
        { Stage::localReview, ReviewPipelineStep::localReview, Area::localScreening, "第二轮 · 本机模型再次判断" },
        { Stage::candidateSelection, ReviewPipelineStep::cloudReview, Area::localScreening,
            "第三轮 · 按价值和时间分布精选" },
        { Stage::packing, ReviewPipelineStep::cloudReview, Area::cloudTransfer, "正在整理重点片段" },
        { Stage::cloudReview, ReviewPipelineStep::cloudReview, Area::cloudTransfer, "正在整理重点片段" },
        { Stage::saving, ReviewPipelineStep::cards, Area::saving, "正在整理重点片段" },
    };
    for (const Case& c : cases) {
        const ReviewProcessingContent content = ReviewProcessingContent::make(running(c.stage));
        EXPECT_EQ(content.activeStep, c.step) << static_cast<int>(c.stage);
        EXPECT_EQ(content.stageArea, c.area) << static_cast<int>(c.stage);
        EXPECT_EQ(content.roundTitle, text(c.roundTitle)) << static_cast<int>(c.stage);
        EXPECT_EQ(content.progressText, text("正在准备本次复盘…"));
    }
}

TEST(ReviewProcessingContentTest, TheProgressRowCountsTheRunningRoundOnlyOnceItHasATotal)
{
    struct Case {
        Stage stage;
        int total;
        std::optional<ReviewProgressRow> expected;
    };
    // The row reads the running round's scanned count over that round's own total, and is absent
    // while the total is 0. For example, preselecting shows ruleScannedCount 5 over
    // selectedTurnCount 12.
    const Case cases[] = {
        { Stage::preselecting, 0, std::nullopt },
        { Stage::preselecting, 12, ReviewProgressRow { text("已检查 5 / 12"), 5, 12 } },
        { Stage::localReview, 0, std::nullopt },
        { Stage::localReview, 40, ReviewProgressRow { text("已分析 12 / 40"), 12, 40 } },
        { Stage::candidateSelection, 0, std::nullopt },
        { Stage::candidateSelection, 6, ReviewProgressRow { text("已比较 2 / 6"), 2, 6 } },
    };
    for (const Case& c : cases) {
        ReviewProcessingFields fields = running(c.stage);
        // Only the running round's own total decides.
        fields.selectedTurnCount = c.stage == Stage::preselecting ? c.total : 99;
        fields.localTotalCount = c.stage == Stage::localReview ? c.total : 99;
        fields.candidateSelectionTotal = c.stage == Stage::candidateSelection ? c.total : 99;
        EXPECT_EQ(ReviewProcessingContent::make(fields).progressRow, c.expected)
            << static_cast<int>(c.stage) << " total " << c.total;
    }
    // Stages without a counting round never show a row.
    for (const Stage stage : { Stage::finalizingTranscript, Stage::packing, Stage::cloudReview, Stage::saving }) {
        EXPECT_EQ(ReviewProcessingContent::make(running(stage)).progressRow, std::nullopt);
    }
}

TEST(ReviewProcessingContentTest, AProgressRowCountsInPlainDecimals)
{
    ReviewProcessingFields fields = running(Stage::preselecting);
    fields.ruleScannedCount = 1234;
    fields.selectedTurnCount = 10000;
    // 1234 and 10000 stay ungrouped.
    EXPECT_EQ(ReviewProcessingContent::make(fields).progressRow->text, text("已检查 1234 / 10000"));
}

// The words of each state in the first two rounds and during the final
// selection.
struct Words {
    State state;
    const char* checking;
    const char* comparing;
    ReviewProcessingColor color;
};
// Each state has one colour but two wordings.
constexpr Words words[] = {
    { State::pending, "等待检查", "等待比较", ReviewProcessingColor::secondary },
    { State::evaluating, "正在检查", "正在比较", ReviewProcessingColor::blue },
    { State::needsReview, "建议练习", "优先分析", ReviewProcessingColor::red },
    { State::uncertain, "需要确认", "可以分析", ReviewProcessingColor::yellow },
    { State::clear, "未发现问题", "无需分析", ReviewProcessingColor::green },
};

TEST(ReviewProcessingContentTest, TheFinalSelectionHasWordsOfItsOwnEverywhere)
{
    for (const Stage stage : allStages) {
        // The comparing column is used only during candidateSelection.
        const bool comparing = stage == Stage::candidateSelection;
        ReviewProcessingFields fields = running(stage);
        for (const Words& word : words) {
            // A single recent item whose state is the one under test, so slot 0 shows that state's
            // label and colour.
            fields.recentItems = { { Platform::Uuid::random(), QStringLiteral("So basically we, um"), word.state } };
            const ReviewProcessingContent content = ReviewProcessingContent::make(fields);
            const QString expected = text(comparing ? word.comparing : word.checking);
            EXPECT_EQ(content.label(word.state), expected) << static_cast<int>(stage);
            ASSERT_TRUE(content.recentSlots[0].has_value());
            EXPECT_EQ(content.recentSlots[0]->label, expected);
            EXPECT_EQ(content.recentSlots[0]->color, word.color);
        }
    }
}

TEST(ReviewProcessingContentTest, TheLegendCountsTheThreeVerdictsInTheStagesWords)
{
    const ReviewProcessingContent checking = ReviewProcessingContent::make(running(Stage::localReview));
    const std::array<ReviewLegendItem, 3> expected { {
        { State::needsReview, ReviewProcessingColor::red, text("建议练习 2") },
        { State::uncertain, ReviewProcessingColor::yellow, text("需要确认 1") },
        { State::clear, ReviewProcessingColor::green, text("未发现问题 1") },
    } };
    // The legend order is fixed as needsReview, uncertain, clear, with counts from the preview
    // items.
    EXPECT_EQ(checking.legend, expected);

    // The same counts appear in the comparing wording.
    const ReviewProcessingContent comparing = ReviewProcessingContent::make(running(Stage::candidateSelection));
    EXPECT_EQ(comparing.legend[0].text, text("优先分析 2"));
    EXPECT_EQ(comparing.legend[1].text, text("可以分析 1"));
    EXPECT_EQ(comparing.legend[2].text, text("无需分析 1"));
}

TEST(ReviewProcessingContentTest, WithoutPreviewItemsTheFieldIsEmptyAndEveryCountIsZero)
{
    ReviewProcessingFields fields = running(Stage::preselecting);
    fields.previewItems = {};
    const ReviewProcessingContent content = ReviewProcessingContent::make(fields);
    EXPECT_TRUE(content.tiles.isEmpty());
    EXPECT_EQ(content.legend[0].text, text("建议练习 0"));
    EXPECT_EQ(content.legend[1].text, text("需要确认 0"));
    EXPECT_EQ(content.legend[2].text, text("未发现问题 0"));
    // While preselecting, the local value counts flagged preview items, so an empty field gives
    // 0/80.
    EXPECT_EQ(content.localValue, text("0/80"));
    EXPECT_EQ(content.processingTileID, std::nullopt);
}

TEST(ReviewProcessingContentTest, TheJudgedTileIsTheOneTheRunningCountLastReached)
{
    struct Case {
        Stage stage;
        int ruleScanned;
        int localReviewed;
        int candidateScanned;
        int expected;
    };
    // The judged index is the running round's count minus one, floored at 0, so preselecting with
    // ruleScannedCount 4 gives index 3. Stages without a counting round always give 0, whatever
    // the counts.
    const Case cases[] = {
        // Nothing counted yet is the first tile, never -1.
        { Stage::preselecting, 0, 9, 9, 0 },
        { Stage::preselecting, 4, 9, 9, 3 },
        { Stage::localReview, 9, 0, 9, 0 },
        { Stage::localReview, 9, 2, 9, 1 },
        { Stage::candidateSelection, 9, 9, 0, 0 },
        { Stage::candidateSelection, 9, 9, 5, 4 },
        { Stage::finalizingTranscript, 9, 9, 9, 0 },
        { Stage::packing, 9, 9, 9, 0 },
        { Stage::cloudReview, 9, 9, 9, 0 },
        { Stage::saving, 9, 9, 9, 0 },
    };
    for (const Case& c : cases) {
        ReviewProcessingFields fields = running(c.stage);
        fields.previewItems = pendingItems(10);
        fields.ruleScannedCount = c.ruleScanned;
        fields.localReviewedCount = c.localReviewed;
        fields.candidateScannedCount = c.candidateScanned;
        const ReviewProcessingContent content = ReviewProcessingContent::make(fields);
        EXPECT_EQ(content.processingTileIndex, c.expected) << static_cast<int>(c.stage);
        // The ID is that of the preview item at the judged index.
        EXPECT_EQ(content.processingTileID, fields.previewItems[c.expected].id) << static_cast<int>(c.stage);
    }
}

TEST(ReviewProcessingContentTest, AJudgedPositionPastTheLastTileHasNoTile)
{
    for (const int scanned : { 4, 5, 6, 100 }) {
        ReviewProcessingFields fields = running(Stage::preselecting);
        fields.previewItems = pendingItems(4);
        fields.ruleScannedCount = scanned;
        const ReviewProcessingContent content = ReviewProcessingContent::make(fields);
        // The index is not clamped to the tile count: 100 scanned over 4 tiles gives index 99.
        // Only the ID becomes empty once the index leaves the list.
        EXPECT_EQ(content.processingTileIndex, scanned - 1);
        if (scanned <= 4) {
            EXPECT_EQ(content.processingTileID, fields.previewItems[scanned - 1].id);
        } else {
            EXPECT_EQ(content.processingTileID, std::nullopt) << scanned;
        }
    }
}

TEST(ReviewProcessingContentTest, TheFieldScrollsOnlyWhenTheJudgedTilesRowChanges)
{
    ReviewProcessingFields fields = running(Stage::preselecting);
    fields.previewItems = pendingItems(60);
    // ruleScannedCount is set to index + 1, so the judged tile is exactly the index passed.
    const auto judging = [&fields](int index) {
        fields.ruleScannedCount = index + 1;
        return ReviewProcessingContent::make(fields);
    };
    const ReviewProcessingContent at24 = judging(24);
    const ReviewProcessingContent at25 = judging(25);
    const ReviewProcessingContent at26 = judging(26);
    EXPECT_EQ(at24.processingTileRow(), 0);
    // A row holds 25 tiles, so index 24 is the last of row 0 and index 25 the first of row 1.
    EXPECT_EQ(at25.processingTileRow(), 1);
    EXPECT_EQ(at26.processingTileRow(), 1);

    // scrollTarget takes the previously shown row and returns the judged tile's ID only when the
    // tile's row differs. Index 25 is in row 1, not 0, so it scrolls; index 26 stays in row 1, so
    // it does not.
    EXPECT_EQ(at25.scrollTarget(at24.processingTileRow()), fields.previewItems[25].id);
    EXPECT_EQ(at26.scrollTarget(at25.processingTileRow()), std::nullopt);
    // Back to the start when the next round begins.
    fields.stage = Stage::localReview;
    fields.localReviewedCount = 0;
    // Zero reviewed in localReview puts the judged tile at index 0, in row 0, which differs from
    // the given row 1.
    EXPECT_EQ(ReviewProcessingContent::make(fields).scrollTarget(1), fields.previewItems[0].id);
    // A new row without a tile in it moves nothing.
    fields.stage = Stage::preselecting;
    fields.previewItems = pendingItems(30);
    // Index 75 is in row 3, which differs from row 2, but 30 tiles end at index 29, so there is no
    // ID to scroll to.
    EXPECT_EQ(judging(75).scrollTarget(2), std::nullopt);
}

TEST(ReviewProcessingContentTest, TwoRecentEntriesLeaveTheThirdSlotBlank)
{
    ReviewProcessingFields fields = running(Stage::preselecting);
    fields.recentItems = {
        { Platform::Uuid::random(), QStringLiteral("We need to align on the roadmap."), State::needsReview },
        { Platform::Uuid::random(), QStringLiteral("Let me <b>share</b> my screen."), State::evaluating },
    };
    // Slots fill from recentItems in order, with the text unchanged, markup included; only the
    // evaluating entry spins.
    const ReviewProcessingContent content = ReviewProcessingContent::make(fields);
    ASSERT_TRUE(content.recentSlots[0].has_value());
    ASSERT_TRUE(content.recentSlots[1].has_value());
    EXPECT_FALSE(content.recentSlots[2].has_value());
    EXPECT_EQ(content.recentSlots[0]->text, QStringLiteral("We need to align on the roadmap."));
    EXPECT_FALSE(content.recentSlots[0]->spins());
    EXPECT_EQ(content.recentSlots[1]->text, QStringLiteral("Let me <b>share</b> my screen."));
    EXPECT_TRUE(content.recentSlots[1]->spins());
    EXPECT_EQ(content.recentSlots[1]->label, text("正在检查"));

    fields.recentItems = {};
    // With no recent items, all three slots are empty.
    for (const auto& slot : ReviewProcessingContent::make(fields).recentSlots) {
        EXPECT_FALSE(slot.has_value());
    }
}

TEST(ReviewProcessingContentTest, TheFootnoteNamesWhatTheRoundLooksAt)
{
    for (const Stage stage : allStages) {
        // Only candidateSelection has its own footnote.
        const char* expected = stage == Stage::candidateSelection ? "优先选择问题明显、分布在不同时段的片段"
                                                                  : "长度 · 填充词 · 保留语 · 长句 · 从句 · 语速";
        EXPECT_EQ(ReviewProcessingContent::make(running(stage)).recentFootnote, text(expected));
    }
}

TEST(ReviewProcessingContentTest, TheCloudPanelNamesTheServiceByBackendMode)
{
    ReviewProcessingFields fields = running(Stage::cloudReview);
    fields.backendConfigured = true;
    // The service name depends only on backendConfigured.
    EXPECT_EQ(ReviewProcessingContent::make(fields).cloudServiceName, text("Corvale云端 AI"));
    fields.backendConfigured = false;
    EXPECT_EQ(ReviewProcessingContent::make(fields).cloudServiceName, QStringLiteral("GPT-5.6 Sol"));
    // The note counts candidateCount, 9 in running().
    EXPECT_EQ(ReviewProcessingContent::make(fields).cloudNote, text("仅发送已脱敏的 9 段重点文本，不上传音频。"));
}

TEST(ReviewProcessingContentTest, TheStackSwellsOnlyWhilePacking)
{
    // The scale is 1.12 in packing and 0.92 in cloudReview.
    EXPECT_DOUBLE_EQ(ReviewProcessingContent::make(running(Stage::packing)).stackSymbolScale, 1.12);
    EXPECT_DOUBLE_EQ(ReviewProcessingContent::make(running(Stage::cloudReview)).stackSymbolScale, 0.92);
}

TEST(ReviewProcessingContentTest, TheSavingMessageCountsTheReviewsCards)
{
    ReviewProcessingFields fields = running(Stage::saving);
    EXPECT_EQ(ReviewProcessingContent::make(fields).savingText, text("正在保存 4 张练习卡片"));
    fields.dailyReviewCount = 0;
    // The saving text counts dailyReviewCount, zero included.
    EXPECT_EQ(ReviewProcessingContent::make(fields).savingText, text("正在保存 0 张练习卡片"));
}

TEST(ReviewProcessingContentTest, FixedTextsAndSymbols)
{
    EXPECT_EQ(ReviewProcessingContent::title(), text("正在生成本次复盘"));
    EXPECT_EQ(ReviewProcessingContent::stopButtonTitle(), text("停止分析"));
    EXPECT_EQ(ReviewProcessingContent::stackSymbol(), QStringLiteral("square.stack.3d.up.fill"));
    EXPECT_EQ(ReviewProcessingContent::cloudSymbol(), QStringLiteral("cloud.fill"));
    EXPECT_EQ(ReviewProcessingContent::savingSymbol(), QStringLiteral("checkmark.circle.fill"));
}

TEST(ReviewTileLookTest, TheJudgedTileIsOutlinedAndEnlargedUnlessMotionIsReduced)
{
    for (const Words& word : words) {
        const bool judged = word.state == State::evaluating;
        // Pending tiles fill at 0.28 and every other state at 0.78. Only evaluating is outlined
        // and, unless motion is reduced, scaled to 1.22.
        const double fill = word.state == State::pending ? 0.28 : 0.78;
        const ReviewTileLook moving = ReviewTileLook::of(word.state, false);
        EXPECT_EQ(moving, (ReviewTileLook { word.color, fill, judged, judged ? 1.22 : 1.0 }));
        // Reduced motion keeps the outline and drops only the enlargement.
        const ReviewTileLook still = ReviewTileLook::of(word.state, true);
        EXPECT_EQ(still, (ReviewTileLook { word.color, fill, judged, 1.0 }));
    }
}

TEST(ReviewTileGridTest, FourRowsFitTheWindowAndTheFifthNeedsTheScroll)
{
    // Tiles are 13 square, with padding 5, columns 17 apart and rows 20 apart. Four rows end at 5
    // + 3·20 + 13 = 78; adding the 5 padding gives the 83-high window, so 100 tiles need no
    // scroll.
    EXPECT_DOUBLE_EQ(ReviewTileGrid::contentHeight(100), ReviewTileGrid::viewportHeight);
    EXPECT_DOUBLE_EQ(ReviewTileGrid::maximumOffset(100), 0);
    EXPECT_LE(ReviewTileGrid::tileRect(99).bottom(), ReviewTileGrid::viewportHeight);
    EXPECT_GT(ReviewTileGrid::tileRect(100).top(), ReviewTileGrid::viewportHeight);
    // A fifth row adds 20, so 101 tiles allow a 20-point offset.
    EXPECT_DOUBLE_EQ(ReviewTileGrid::maximumOffset(101), 20);
    // The padded grid is as wide as the window.
    EXPECT_DOUBLE_EQ(ReviewTileGrid::tileRect(24).right() + ReviewTileGrid::padding, ReviewTileGrid::viewportWidth);
    EXPECT_EQ(ReviewTileGrid::tileRect(25), QRectF(5, 25, 13, 13));
    EXPECT_EQ(ReviewTileGrid::tileRect(26), QRectF(22, 25, 13, 13));
}

TEST(ReviewTileGridTest, CentringStaysWithinTheContent)
{
    // Row 0 cannot be centred; row 5 of 40 rows can; the last row sits at the bottom.
    EXPECT_DOUBLE_EQ(ReviewTileGrid::centringOffset(3, 1000), 0);
    // Row 5 starts at 5 + 5·20 = 105. Its centre at 111.5, minus half the window (41.5), gives 70;
    // a negative result such as row 0's clamps to 0.
    EXPECT_DOUBLE_EQ(ReviewTileGrid::centringOffset(125, 1000), 105 + 6.5 - 41.5);
    EXPECT_DOUBLE_EQ(ReviewTileGrid::centringOffset(999, 1000), ReviewTileGrid::maximumOffset(1000));
    // An index past the last tile still maps to a row. But 60 tiles make three rows, shorter than
    // the window, so the offset clamps to 0.
    EXPECT_DOUBLE_EQ(ReviewTileGrid::centringOffset(60, 60), 0);
}

TEST(ReviewTileGridTest, TheTilesOfTheRowsInABand)
{
    // The result is a start index and an end index one past the last tile. A band from 0 to 83
    // covers rows 0 to 3, tiles 0 to 99.
    EXPECT_EQ(ReviewTileGrid::indexRange(0, 83, 1000), std::make_pair(0, 100));
    // Row 0 ends at 18, before 20, and row 4 spans 85 to 98, so rows 1 to 4 give tiles 25 to 124.
    EXPECT_EQ(ReviewTileGrid::indexRange(20, 103, 1000), std::make_pair(25, 125));
    // The range is clipped to the tile count, and to nothing when there are no tiles.
    EXPECT_EQ(ReviewTileGrid::indexRange(0, 83, 30), std::make_pair(0, 30));
    EXPECT_EQ(ReviewTileGrid::indexRange(0, 83, 0), std::make_pair(0, 0));
    // A band in a row gap meets no tile.
    EXPECT_EQ(ReviewTileGrid::indexRange(18.5, 24.5, 1000), std::make_pair(0, 0));
}

} // namespace review_processing_content_tests
