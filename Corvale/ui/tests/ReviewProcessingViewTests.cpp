/*
 * Drives the review processing page from a launched coordinator and checks what it shows as a
 * review run moves through its stages. SetUp seeds a preselecting run with 12 selected turns, 3
 * scanned, four preview items and two recent items. Tests then change state through
 * CoordinatorState setters and call runQueuedWork, because the page redraws on a later event-loop
 * turn rather than inside the setter. Coverage spans labels, pipeline values, which area each
 * stage shows, tile accessibility, scrolling of the tile grid, repaint regions, and which motions
 * run when the page is hidden, shown or set to reduced motion.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/review-ui/ReviewTileGrid.h"
#include "Corvale/shell/ContentRoute.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/ReduceMotion.h"
#include "Corvale/ui/review/ReviewCloudTransferPanel.h"
#include "Corvale/ui/review/ReviewFragmentPool.h"
#include "Corvale/ui/review/ReviewPipelineView.h"
#include "Corvale/ui/review/ReviewProcessingView.h"
#include "Corvale/ui/review/ReviewRecentSlot.h"
#include "Corvale/ui/review/ReviewRoundProgressBar.h"
#include "Corvale/ui/review/ReviewTileField.h"
#include "Corvale/ui/review/ReviewTransferLine.h"
#include "Corvale/ui/shell/PageFactory.h"
#include "Corvale/ui/tests/LegalViewsTestSupport.h"
#include "Platform/testing/HangGuard.h"

#include <QAccessible>
#include <QLabel>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace review_processing_view_tests {

using Corvale::AppCoordinator;
using Corvale::ReviewProcessingContent;
using Corvale::ReviewProcessingItem;
using Corvale::ReviewProcessingTrailItem;
using Corvale::ReviewProcessingView;
using Corvale::ReviewTileGrid;
using Corvale::testing::runQueuedWork;
using Stage = Corvale::ReviewProcessingStage;
using State = ReviewProcessingItem::State;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QList<ReviewProcessingItem> pendingItems(int count)
{
    QList<ReviewProcessingItem> items;
    for (int index = 0; index < count; ++index) {
        items.append({ Platform::Uuid::random(), QStringLiteral("excerpt %1").arg(index), State::pending });
    }
    return items;
}

// Records the areas a widget repaints.
class PaintRecorder final : public QObject {
public:
    // Paints are recorded only from construction on, so creating the recorder after the page has
    // settled keeps the earlier paints out.
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }

    // The union of every paint region seen so far.
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false lets every event, paints included, reach the widget as usual.
        return false;
    }
};

// The processing page over a real coordinator in the middle of a review
// run; the page starts with motion reduced unless a test says otherwise.
class ReviewProcessingViewTest : public ::testing::Test {
protected:
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    // The coordinator is launched when the fixture is built, before SetUp runs, so SetUp can seed
    // its state.
    std::unique_ptr<AppCoordinator> coordinator = env.launch();

    void SetUp() override
    {
        // With 12 turns selected and 3 scanned, the count row reads 3 of 12 and the bar stands at
        // 0.25, as the first test checks.
        Corvale::CoordinatorState::setReviewProgressText(*coordinator, text("正在逐段检查你的表达…"));
        Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::preselecting);
        Corvale::CoordinatorState::setReviewSelectedTurnCount(*coordinator, 12);
        Corvale::CoordinatorState::setReviewRuleScannedCount(*coordinator, 3);
        // The four items are one each of needsReview, clear, evaluating and pending, in that
        // order; tests refer to them by index 0 to 3.
        Corvale::CoordinatorState::setReviewPreviewItems(*coordinator,
            {
                { Platform::Uuid::random(), QStringLiteral("So basically we, um, shipped it."), State::needsReview },
                { Platform::Uuid::random(), QStringLiteral("I think the numbers look fine."), State::clear },
                { Platform::Uuid::random(), QStringLiteral("Maybe we could, kind of, wait?"), State::evaluating },
                { Platform::Uuid::random(), QStringLiteral("Next week."), State::pending },
            });
        // The two recent items fill slots 0 and 1 and leave slot 2 empty.
        Corvale::CoordinatorState::setReviewRecentItems(*coordinator,
            {
                { Platform::Uuid::random(), QStringLiteral("So basically we, um, shipped it."), State::needsReview },
                { Platform::Uuid::random(), QStringLiteral("Maybe we could, kind of, wait?"), State::evaluating },
            });
    }

    // Each call builds a new view over the current run, so state set before the call is shown
    // straight away. Reduced motion is the default, so only tests that pass false see animations.
    std::unique_ptr<ReviewProcessingView> page(bool reduceMotion = true)
    {
        auto view = std::make_unique<ReviewProcessingView>(coordinator->reviewRun());
        view->setReduceMotion(reduceMotion);
        view->resize(760, 640);
        return view;
    }

    static QString label(const QWidget& parent, const char* name)
    {
        const auto* found = parent.findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label yields a marker text that names it, so a failed comparison shows which
        // label was absent instead of dereferencing null.
        return found != nullptr ? found->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
    }

    static QStringList pipelineValues(const ReviewProcessingView& view)
    {
        QStringList values;
        // Values come in the strip's tile order, so index 0 is the first tile and index 1 the
        // local review tile.
        for (const auto& tile : view.pipeline()->content().tiles) {
            values.append(tile.value);
        }
        return values;
    }
};

TEST_F(ReviewProcessingViewTest, ThePageShowsTheRunAsTheCoordinatorPublishesIt)
{
    Corvale::CoordinatorState::setReviewLocalLimit(*coordinator, 80);
    Corvale::CoordinatorState::setReviewCandidateLimit(*coordinator, 30);
    Corvale::CoordinatorState::setReviewCardLimit(*coordinator, 3);
    const auto view = page();

    EXPECT_EQ(label(*view, "title"), text("正在生成本次复盘"));
    EXPECT_EQ(view->stopButton()->text(), text("停止分析"));
    EXPECT_EQ(view->progressText()->text(), text("正在逐段检查你的表达…"));
    EXPECT_EQ(view->progressText()->textFormat(), Qt::PlainText);
    // The first tile shows the selected turn count, 12; the other three show a count over the
    // limits set above.
    EXPECT_EQ(pipelineValues(*view),
        (QStringList { QStringLiteral("12"), QStringLiteral("1/80"), QStringLiteral("0/30"), QStringLiteral("0/3") }));
    // In the preselecting stage the strip marks local review as the active step.
    EXPECT_EQ(view->pipeline()->activeStep(), Corvale::ReviewPipelineStep::localReview);
    EXPECT_EQ(view->roundTitle()->text(), text("第一轮 · 逐段检查全部内容"));
    EXPECT_EQ(view->progressRowText()->text(), text("已检查 3 / 12"));
    // 3 scanned of 12 selected gives 3 / 12 = 0.25.
    EXPECT_DOUBLE_EQ(view->progressBar()->fraction(), 0.25);
    // The legend counts the seeded preview items: one needsReview, none uncertain and one clear.
    EXPECT_EQ(label(*view, "legendNeedsReview"), text("建议练习 1"));
    EXPECT_EQ(label(*view, "legendUncertain"), text("需要确认 0"));
    EXPECT_EQ(label(*view, "legendClear"), text("未发现问题 1"));
    EXPECT_EQ(label(*view, "recentFootnote"), text("长度 · 填充词 · 保留语 · 长句 · 从句 · 语速"));

    Corvale::ReviewFragmentPool* pool = view->pool();
    // Recent slots follow the recent items in order; slot 0 holds the needsReview excerpt and is
    // labelled with that state's word.
    ASSERT_TRUE(pool->recentSlot(0)->row().has_value());
    EXPECT_EQ(pool->recentSlot(0)->row()->label, text("建议练习"));
    EXPECT_EQ(pool->recentSlot(0)->shownText(), QStringLiteral("So basically we, um, shipped it."));
    // Slot 1 holds the evaluating item, whose row spins.
    EXPECT_TRUE(pool->recentSlot(1)->row()->spins());
    EXPECT_FALSE(pool->recentSlot(2)->row().has_value());
    // One tile per preview item.
    EXPECT_EQ(pool->field()->tileCount(), 4);
}

TEST_F(ReviewProcessingViewTest, EveryChangeRedrawsThePageOnTheNextTurn)
{
    const auto view = page();
    QList<ReviewProcessingItem> items = coordinator->reviewPreviewItems();
    // Item 2 goes from evaluating to uncertain, which the uncertain legend must then count.
    items[2] = items[2].withState(State::uncertain);
    Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, items);
    Corvale::CoordinatorState::setReviewRuleScannedCount(*coordinator, 4);
    Corvale::CoordinatorState::setReviewProgressText(*coordinator, text("还剩最后几段"));
    // Never inside the setter.
    EXPECT_EQ(label(*view, "legendUncertain"), text("需要确认 0"));

    runQueuedWork();
    EXPECT_EQ(label(*view, "legendUncertain"), text("需要确认 1"));
    EXPECT_EQ(view->progressRowText()->text(), text("已检查 4 / 12"));
    EXPECT_EQ(view->progressText()->text(), text("还剩最后几段"));
    // The limit is read back from the coordinator rather than assumed, because this test never
    // sets it.
    EXPECT_EQ(view->pipeline()->content().tiles[1].value, QStringLiteral("2/%1").arg(coordinator->reviewLocalLimit()));

    // Moving to candidate selection relabels the page together: round title, count row, legend
    // word, recent row label and footnote all switch, and the strip's active step moves to cloud
    // review.
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::candidateSelection);
    Corvale::CoordinatorState::setReviewCandidateSelectionTotal(*coordinator, 2);
    Corvale::CoordinatorState::setReviewCandidateScannedCount(*coordinator, 1);
    runQueuedWork();
    EXPECT_EQ(view->roundTitle()->text(), text("第三轮 · 按价值和时间分布精选"));
    // The count row now reads the candidates compared over the selection total, 1 of 2.
    EXPECT_EQ(view->progressRowText()->text(), text("已比较 1 / 2"));
    EXPECT_EQ(label(*view, "legendNeedsReview"), text("优先分析 1"));
    EXPECT_EQ(view->pool()->recentSlot(0)->row()->label, text("优先分析"));
    EXPECT_EQ(label(*view, "recentFootnote"), text("优先选择问题明显、分布在不同时段的片段"));
    EXPECT_EQ(view->pipeline()->activeStep(), Corvale::ReviewPipelineStep::cloudReview);
}

TEST_F(ReviewProcessingViewTest, EachStageShowsItsOwnArea)
{
    const auto view = page();
    // isVisible is true only when every ancestor is shown, so the page is shown before the checks.
    view->show();
    // For each stage: whether the stage area, the round title, the fragment pool, the transfer
    // panel and the saving message are visible.
    struct Case {
        Stage stage;
        bool area;
        bool screening;
        bool pool;
        bool transfer;
        bool saving;
    };
    // The screening stages show the round title and the pool. Packing and cloud review replace the
    // round title with the transfer panel but keep the pool. Saving shows only its message, and
    // finalizing the transcript hides the whole area.
    const Case cases[] = {
        { Stage::finalizingTranscript, false, false, false, false, false },
        { Stage::preselecting, true, true, true, false, false },
        { Stage::localReview, true, true, true, false, false },
        { Stage::candidateSelection, true, true, true, false, false },
        { Stage::packing, true, false, true, true, false },
        { Stage::cloudReview, true, false, true, true, false },
        { Stage::saving, true, false, false, false, true },
    };
    for (const Case& c : cases) {
        Corvale::CoordinatorState::setReviewStage(*coordinator, c.stage);
        runQueuedWork();
        // Tags any failure with the stage's integer value.
        SCOPED_TRACE(static_cast<int>(c.stage));
        EXPECT_EQ(view->stageArea()->isVisible(), c.area);
        EXPECT_EQ(view->roundTitle()->isVisible(), c.screening);
        EXPECT_EQ(view->pool()->isVisible(), c.pool);
        EXPECT_EQ(view->transferPanel()->isVisible(), c.transfer);
        EXPECT_EQ(view->savingMessage()->isVisible(), c.saving);
        // The header, the sentence and the strip stay whatever the stage.
        EXPECT_TRUE(view->stopButton()->isVisible());
        EXPECT_TRUE(view->progressText()->isVisible());
        EXPECT_TRUE(view->pipeline()->isVisible());
    }
}

TEST_F(ReviewProcessingViewTest, TheCountRowWaitsForItsTotal)
{
    // Zero selected turns stands for a total not known yet.
    Corvale::CoordinatorState::setReviewSelectedTurnCount(*coordinator, 0);
    const auto view = page();
    view->show();
    EXPECT_TRUE(view->roundTitle()->isVisible());
    EXPECT_FALSE(view->progressRowText()->isVisible());
    EXPECT_FALSE(view->progressBar()->isVisible());
    // Without a total, the first tile shows a word instead of a count.
    EXPECT_EQ(view->pipeline()->content().tiles[0].value, text("全部"));

    // Once the total arrives, the count row appears and the first tile takes the number.
    Corvale::CoordinatorState::setReviewSelectedTurnCount(*coordinator, 7);
    runQueuedWork();
    EXPECT_TRUE(view->progressRowText()->isVisible());
    EXPECT_EQ(view->pipeline()->content().tiles[0].value, QStringLiteral("7"));
}

TEST_F(ReviewProcessingViewTest, TheSavingMessageCountsTheCards)
{
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::saving);
    const auto view = page();
    // The seeded run has no cards, so the message counts zero.
    EXPECT_EQ(label(*view, "savingText"), text("正在保存 0 张练习卡片"));
}

TEST_F(ReviewProcessingViewTest, TheCloudPanelNamesTheServiceOfTheBackendMode)
{
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::cloudReview);
    Corvale::CoordinatorState::setReviewCandidateCount(*coordinator, 6);
    const auto view = page();
    // The label pointer is kept across the backend change, which shows that the same label is
    // updated in place.
    QLabel* name = view->transferPanel()->serviceName();
    EXPECT_EQ(name->text(), QStringLiteral("GPT-5.6 Sol"));
    // The note counts the 6 candidates set above.
    EXPECT_EQ(view->transferPanel()->note()->text(), text("仅发送已脱敏的 6 段重点文本，不上传音频。"));

    coordinator->setBackendReview(Corvale::legal_testing::configuredReviewModel());
    // After setBackendReview the name switches to the configured backend's service, but only once
    // the queued redraw has run.
    runQueuedWork();
    EXPECT_EQ(name->text(), text("Corvale云端 AI"));
}

TEST_F(ReviewProcessingViewTest, StopAnalysisCancelsTheRunThroughTheCoordinator)
{
    // Starting from finishing, a stop must bring the workday back to selectingTurns.
    Corvale::CoordinatorState::setWorkdayState(*coordinator, Corvale::WorkdayState::finishing);
    const auto view = page();
    QTest::mouseClick(view->stopButton(), Qt::LeftButton);
    // The click logs exactly one cancel event at once; the workday change may take later turns,
    // hence eventually.
    EXPECT_EQ(env.events.count(QStringLiteral("review_processing_cancelled")), 1);
    EXPECT_TRUE(Corvale::testing::eventually(
        [this] { return coordinator->workdayState() == Corvale::WorkdayState::selectingTurns; }));
}

TEST_F(ReviewProcessingViewTest, TilesSpeakTheStagesWords)
{
    const auto view = page();
    Corvale::ReviewTileField* field = view->pool()->field();
    // Indexes match the seeded items (0 needsReview, 1 clear, 2 evaluating, 3 pending); each
    // tile's words depend on both its state and the stage.
    EXPECT_EQ(field->tileAccessibleName(0), text("建议练习"));
    EXPECT_EQ(field->tileAccessibleName(2), text("正在检查"));
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::candidateSelection);
    runQueuedWork();
    EXPECT_EQ(field->tileAccessibleName(0), text("优先分析"));
    EXPECT_EQ(field->tileAccessibleName(1), text("无需分析"));
    EXPECT_EQ(field->tileAccessibleName(2), text("正在比较"));
    EXPECT_EQ(field->tileAccessibleName(3), text("等待比较"));
}

TEST_F(ReviewProcessingViewTest, AssistiveTechnologyReadsEveryTileByItsState)
{
    const auto view = page();
    // The tile field is exposed to assistive technology as a list with one list item per tile.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->pool()->field());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 4);
    QAccessibleInterface* first = list->child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), text("建议练习"));
    EXPECT_EQ(list->indexOfChild(first), 0);
    EXPECT_EQ(list->child(3)->text(QAccessible::Name), text("等待检查"));

    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::candidateSelection);
    // Cutting the list to two items must lower the child count and make index 3 return null.
    Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, coordinator->reviewPreviewItems().mid(0, 2));
    runQueuedWork();
    EXPECT_EQ(list->childCount(), 2);
    // The interface fetched before the change still answers, now with the new stage's word.
    EXPECT_EQ(first->text(QAccessible::Name), text("优先分析"));
    EXPECT_EQ(list->child(3), nullptr);
}

TEST_F(ReviewProcessingViewTest, WithReducedMotionTheJudgedTileKeepsItsOutlineAtItsOwnSize)
{
    const auto still = page(true);
    // Tile 2 is the evaluating item, the one being judged.
    const Corvale::ReviewTileLook look = still->pool()->field()->tileLook(2);
    EXPECT_TRUE(look.outlined);
    EXPECT_DOUBLE_EQ(look.scale, 1.0);

    const auto moving = page(false);
    EXPECT_TRUE(moving->pool()->field()->tileLook(2).outlined);
    // With motion on, the judged tile is drawn enlarged by 1.22; with motion reduced it stays at
    // 1.0 but keeps its outline.
    EXPECT_DOUBLE_EQ(moving->pool()->field()->tileLook(2).scale, 1.22);
}

// Six rows of tiles, two more than the window shows.
class TileFieldScrollTest : public ReviewProcessingViewTest {
protected:
    void SetUp() override
    {
        ReviewProcessingViewTest::SetUp();
        // 150 pending items make the six rows; the selected count matches, so the count row has
        // its total.
        Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, pendingItems(150));
        Corvale::CoordinatorState::setReviewSelectedTurnCount(*coordinator, 150);
    }

    // judge(i) reports i + 1 items scanned and then lets the page react on the next turn.
    void judge(int index)
    {
        Corvale::CoordinatorState::setReviewRuleScannedCount(*coordinator, index + 1);
        runQueuedWork();
    }
};

TEST_F(TileFieldScrollTest, TheFieldFollowsTheJudgedRowAndNothingElse)
{
    // The run is already at item 75 when the page is built. Although centring that row needs an
    // offset, the first show must not scroll.
    judge(75);
    const auto view = page(false);
    view->show();
    Corvale::ReviewTileField* field = view->pool()->field();
    ASSERT_GT(ReviewTileGrid::centringOffset(75, 150), 0);
    EXPECT_DOUBLE_EQ(field->scrollOffset(), 0) << "no scroll when the page is first shown";

    // Going back to 50 starts a scroll towards offset 10 for 150 tiles.
    judge(50);
    EXPECT_TRUE(field->isScrolling());
    EXPECT_DOUBLE_EQ(field->scrollDestination(), ReviewTileGrid::centringOffset(50, 150));
    EXPECT_DOUBLE_EQ(field->scrollDestination(), 10);
    // Hiding ends every motion where it was heading.
    view->hide();
    EXPECT_FALSE(field->isScrolling());
    // Hiding puts the offset at the destination the scroll was heading for.
    EXPECT_DOUBLE_EQ(field->scrollOffset(), 10);

    view->show();
    // The field follows the judged row: judging 51 after 50 leaves the offset at 10 and starts no
    // scroll.
    judge(51);
    EXPECT_FALSE(field->isScrolling());
    EXPECT_DOUBLE_EQ(field->scrollOffset(), 10);

    // The last rows sit at the bottom of the window.
    judge(125);
    EXPECT_TRUE(field->isScrolling());
    // Near the end the destination is held at maximumOffset(150) rather than the centring offset.
    EXPECT_DOUBLE_EQ(field->scrollDestination(), ReviewTileGrid::maximumOffset(150));
}

TEST_F(TileFieldScrollTest, TheNextRoundTakesTheFieldBackToItsFirstTile)
{
    const auto view = page(true);
    Corvale::ReviewTileField* field = view->pool()->field();
    judge(100);
    // With reduced motion the offset jumps straight to the maximum, even though this page was
    // never shown.
    ASSERT_DOUBLE_EQ(field->scrollOffset(), ReviewTileGrid::maximumOffset(150));
    // A new round with nothing reviewed yet takes the offset back to 0.
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::localReview);
    Corvale::CoordinatorState::setReviewLocalReviewedCount(*coordinator, 0);
    runQueuedWork();
    EXPECT_DOUBLE_EQ(field->scrollOffset(), 0);
}

TEST_F(TileFieldScrollTest, WithReducedMotionTheFieldJumpsToTheJudgedRow)
{
    const auto view = page(true);
    view->show();
    Corvale::ReviewTileField* field = view->pool()->field();
    judge(100);
    EXPECT_FALSE(field->isScrolling());
    EXPECT_DOUBLE_EQ(field->scrollOffset(), ReviewTileGrid::centringOffset(100, 150));
}

TEST_F(TileFieldScrollTest, AJudgedPositionPastTheLastTileMovesNothing)
{
    const auto view = page(true);
    Corvale::ReviewTileField* field = view->pool()->field();
    // Both 150 and 175 lie past the last index, 149, so the offset stays at 0.
    judge(150);
    judge(175);
    EXPECT_DOUBLE_EQ(field->scrollOffset(), 0);
}

TEST_F(TileFieldScrollTest, OneTilesNewStateRepaintsThatTileAlone)
{
    // With 1000 tiles, a repaint of the whole field would be far larger than the area of one tile.
    Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, pendingItems(1000));
    const auto view = page(true);
    view->show();
    ASSERT_TRUE(
        QTest::qWaitForWindowExposed(view.get(), static_cast<int>(std::chrono::milliseconds(kHangGuard).count())));
    Corvale::ReviewTileField* field = view->pool()->field();
    // Lets the first paints finish before the recorder is installed, so only paints caused by the
    // change are counted.
    Corvale::testing::settle();
    PaintRecorder recorder(*field);

    QList<ReviewProcessingItem> items = coordinator->reviewPreviewItems();
    items[30] = items[30].withState(State::evaluating);
    Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, items);
    runQueuedWork();
    Corvale::testing::settle();

    const QRect tile = field->tileBounds(30).toAlignedRect();
    ASSERT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE(recorder.painted.boundingRect().contains(tile));
    // The repainted box must contain tile 30 and fit within 24 by 24 pixels, about the size of one
    // tile.
    EXPECT_LE(recorder.painted.boundingRect().width(), 24);
    EXPECT_LE(recorder.painted.boundingRect().height(), 24);
}

TEST_F(ReviewProcessingViewTest, TilesMoveOnlyWhileShownAndMotionIsOn)
{
    const auto moving = page(false);
    Corvale::ReviewTileField* field = moving->pool()->field();
    // Flips item 3 between pending and evaluating, so each call is a real change of state.
    const auto changeAState = [this] {
        QList<ReviewProcessingItem> items = coordinator->reviewPreviewItems();
        items[3] = items[3].withState(items[3].state == State::pending ? State::evaluating : State::pending);
        Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, items);
        runQueuedWork();
    };
    changeAState();
    // The page has never been shown, so the change applies without animating.
    EXPECT_FALSE(field->isAnimating()) << "not on screen";

    moving->show();
    changeAState();
    EXPECT_TRUE(field->isAnimating());
    // A new list: the kept tiles slide, new ones grow in, gone ones fade.
    Corvale::CoordinatorState::setReviewPreviewItems(
        *coordinator, coordinator->reviewPreviewItems().mid(1) + pendingItems(3));
    runQueuedWork();
    EXPECT_TRUE(field->isAnimating());
    moving->hide();
    // Hiding stops the running motion at once.
    EXPECT_FALSE(field->isAnimating());

    const auto still = page(true);
    still->show();
    Corvale::CoordinatorState::setReviewPreviewItems(*coordinator, pendingItems(5));
    runQueuedWork();
    // With reduced motion a whole new list is applied without animating, and the tile count
    // follows at once.
    EXPECT_FALSE(still->pool()->field()->isAnimating());
    EXPECT_EQ(still->pool()->field()->tileCount(), 5);
}

TEST_F(ReviewProcessingViewTest, TheDashesRunOnlyWhileShownAndMotionIsOn)
{
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::cloudReview);
    const auto moving = page(false);
    Corvale::ReviewTransferLine* line = moving->transferPanel()->line();
    // The dashes wait until the page is shown.
    EXPECT_FALSE(line->dashesRun());
    moving->show();
    EXPECT_TRUE(line->dashesRun());
    moving->hide();
    EXPECT_FALSE(line->dashesRun());
    // Hiding stops the dashes and resets their phase to 0.
    EXPECT_DOUBLE_EQ(line->dashPhase(), 0);

    const auto still = page(true);
    still->show();
    EXPECT_FALSE(still->transferPanel()->line()->dashesRun());
    EXPECT_DOUBLE_EQ(still->transferPanel()->line()->dashPhase(), 0);
}

TEST_F(ReviewProcessingViewTest, TheStackSwellsWhilePackingAtOnceWithReducedMotion)
{
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::cloudReview);
    const auto view = page(true);
    view->show();
    Corvale::ReviewTransferLine* line = view->transferPanel()->line();
    // During cloud review the stack is drawn at 0.92 of its size.
    EXPECT_DOUBLE_EQ(line->stackScale(), 0.92);
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::packing);
    runQueuedWork();
    EXPECT_FALSE(line->stackAnimates());
    // Packing swells the stack to 1.12, at once because motion is reduced.
    EXPECT_DOUBLE_EQ(line->stackScale(), 1.12);

    // With motion back on, the next stage change animates the stack.
    view->setReduceMotion(false);
    Corvale::CoordinatorState::setReviewStage(*coordinator, Stage::cloudReview);
    runQueuedWork();
    EXPECT_TRUE(line->stackAnimates());
}

TEST_F(ReviewProcessingViewTest, AnEmptyRecentSlotHasNoGround)
{
    const auto view = page();
    view->show();
    // Slot 2 is empty because there are only two recent items.
    Corvale::ReviewRecentSlot* empty = view->pool()->recentSlot(2);
    const QImage image = empty->grab().toImage();
    // The centre pixel of the empty slot gives the window colour behind it.
    const QColor corner = image.pixelColor(image.width() / 2, image.height() / 2);
    const QImage occupied = view->pool()->recentSlot(0)->grab().toImage();
    // The occupied slot's ground differs from the window behind the empty one.
    EXPECT_NE(occupied.pixelColor(occupied.width() - 4, occupied.height() / 2), corner);
    // Near its left edge the empty slot shows the same colour as at its centre, so it draws no
    // ground or border there.
    EXPECT_EQ(image.pixelColor(2, image.height() / 2), corner);
}

TEST_F(ReviewProcessingViewTest, RecentExcerptsAreShownAsTheyAre)
{
    // Markup characters in an excerpt must come through as literal text rather than be rendered.
    Corvale::CoordinatorState::setReviewRecentItems(*coordinator,
        { { Platform::Uuid::random(), QStringLiteral("<b>bold</b> & <a href='x'>link</a>"), State::clear } });
    const auto view = page();
    EXPECT_EQ(view->pool()->recentSlot(0)->shownText(), QStringLiteral("<b>bold</b> & <a href='x'>link</a>"));
}

// A desktop whose animations are turned off: its style gives them no time.
class StillStyle final : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        // Only the animation-duration hint is changed, to 0; every other hint goes to the base
        // style.
        if (hint == QStyle::SH_Widget_Animation_Duration) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

TEST(ReduceMotionTest, MotionIsReducedWhenTheDesktopsStyleHasNoAnimationTime)
{
    QWidget animated;
    // A plain widget under the default style reports motion as not reduced.
    EXPECT_FALSE(Corvale::ReduceMotion::systemSetting(&animated));
    QWidget still;
    StillStyle style;
    still.setStyle(&style);
    EXPECT_TRUE(Corvale::ReduceMotion::systemSetting(&still));
}

TEST_F(ReviewProcessingViewTest, TheFinishingRouteShowsThePage)
{
    Corvale::ContentRoute route;
    route.view = Corvale::ContentRoute::View::reviewProcessingView;
    // The route chooses the page type; the test takes ownership of the returned widget.
    std::unique_ptr<QWidget> made(Corvale::PageFactory::makePage(route, coordinator->objects(), nullptr));
    EXPECT_NE(dynamic_cast<ReviewProcessingView*>(made.get()), nullptr);
}

TEST_F(ReviewProcessingViewTest, EverySymbolOfThePageHasADrawing)
{
    // The stack, cloud and saving symbols are the ones this page draws.
    for (const QString& symbol : { ReviewProcessingContent::stackSymbol(), ReviewProcessingContent::cloudSymbol(),
             ReviewProcessingContent::savingSymbol() }) {
        EXPECT_TRUE(Corvale::Icons::contains(symbol)) << symbol.toStdString();
    }
}

} // namespace review_processing_view_tests
