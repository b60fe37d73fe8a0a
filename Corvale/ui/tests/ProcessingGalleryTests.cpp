/*
 * Produces screenshots of the review processing page at four stages: preselecting, candidate
 * selection, cloud review and saving. SetUp puts the workday into finishing and fixes the review
 * limits. Each test then sets its stage's counts, preview tiles and recent trail through
 * CoordinatorState. shoot opens the main window and checks that it routes to the processing view
 * before handing the window to ScreenshotGallery. Excerpt texts cycle through a fixed list and
 * verdicts follow fixed modulo rules, so every shot shows the same content apart from the random
 * ids.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/review/ReviewProcessingView.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <gtest/gtest.h>

namespace processing_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::ReviewProcessingItem;
using Corvale::ReviewProcessingTrailItem;
using Corvale::testing::ScreenshotGallery;
using Stage = Corvale::ReviewProcessingStage;
using State = ReviewProcessingItem::State;

// Tall enough for the whole page beside the sidebar.
constexpr int windowWidth = 900;
constexpr int windowHeight = 760;

const char* const excerpts[] = {
    "So basically we, um, shipped the release on Friday.",
    "I think maybe we could kind of wait for the numbers?",
    "The customer asked whether the export works offline.",
    "Let me share my screen so everyone can see the roadmap.",
    "Honestly I'm not sure, but I guess it should be fine.",
    "We need to align with the design team before Tuesday.",
};

QString excerpt(int index)
{
    // The index wraps over the six excerpts, so index 7 shows the same text as index 1.
    return QString::fromUtf8(excerpts[index % std::size(excerpts)]);
}

// The verdict the prescreen gives the excerpt at `index`: mostly nothing,
// now and then something worth practising or an unsure case.
State verdict(int index)
{
    // The multiple-of-7 rule is checked first. For example, index 3 or 10 gives needsReview and
    // index 5 or 16 gives uncertain. Index 38 fits both rules and gives needsReview.
    if (index % 7 == 3) {
        return State::needsReview;
    }
    if (index % 11 == 5) {
        return State::uncertain;
    }
    return State::clear;
}

// The processing page in the main window, in the application's look, in
// the middle of a review run.
class ScreenshotGalleryProcessingTest : public ScreenshotGallery {
protected:
    Corvale::shell_testing::ShellEnvironment shell;
    // shell is declared first, so it exists before this reference is bound to its coordinator.
    AppCoordinator& coordinator = *shell.coordinator;

    void SetUp() override
    {
        // The finishing state is what makes the main window route to the processing page, which
        // shoot asserts.
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::finishing);
        Corvale::CoordinatorState::setReviewLocalLimit(coordinator, 80);
        Corvale::CoordinatorState::setReviewCandidateLimit(coordinator, 12);
        Corvale::CoordinatorState::setReviewCardLimit(coordinator, 3);
        // 140 matches the tile count and progress text used in the preselecting shot.
        Corvale::CoordinatorState::setReviewSelectedTurnCount(coordinator, 140);
    }

    // `count` excerpts: those before `judged` have their verdicts, the one
    // at `judged` is being judged, the rest wait.
    static QList<ReviewProcessingItem> tiles(int count, int judged)
    {
        QList<ReviewProcessingItem> items;
        for (int index = 0; index < count; ++index) {
            // For example, tiles(140, 66) gives verdicts for 0 to 65, evaluating for 66 and
            // pending for 67 to 139.
            const State state = index < judged ? verdict(index) : index == judged ? State::evaluating : State::pending;
            items.append({ Platform::Uuid::random(), excerpt(index), state });
        }
        return items;
    }

    // Returns the last two judged excerpts and the one being judged, oldest first, so judged must
    // be at least 2.
    static QList<ReviewProcessingTrailItem> trail(int judged)
    {
        return {
            { Platform::Uuid::random(), excerpt(judged - 2), verdict(judged - 2) },
            { Platform::Uuid::random(), excerpt(judged - 1), verdict(judged - 1) },
            { Platform::Uuid::random(), excerpt(judged), State::evaluating },
        };
    }

    void shoot(const char* name)
    {
        // The window is made only after each test has set its state, so the page is built from
        // that state.
        const auto window = showMainWindow(shell, QSize(windowWidth, windowHeight));
        ASSERT_NE(window->findChild<Corvale::ReviewProcessingView*>(), nullptr)
            << "the finished capture routes to the processing page";
        ScreenshotGallery::shoot(*window, QString::fromLatin1(name));
    }
};

TEST_F(ScreenshotGalleryProcessingTest, Preselecting)
{
    constexpr int judged = 66;
    Corvale::CoordinatorState::setReviewStage(coordinator, Stage::preselecting);
    Corvale::CoordinatorState::setReviewProgressText(coordinator, QString::fromUtf8("正在逐段检查全部 140 段发言…"));
    // The scanned count is judged plus one, which includes the excerpt being judged.
    Corvale::CoordinatorState::setReviewRuleScannedCount(coordinator, judged + 1);
    Corvale::CoordinatorState::setReviewPreviewItems(coordinator, tiles(140, judged));
    Corvale::CoordinatorState::setReviewRecentItems(coordinator, trail(judged));
    shoot("review-processing-preselecting");
}

TEST_F(ScreenshotGalleryProcessingTest, CandidateSelection)
{
    constexpr int judged = 9;
    Corvale::CoordinatorState::setReviewStage(coordinator, Stage::candidateSelection);
    Corvale::CoordinatorState::setReviewProgressText(
        coordinator, QString::fromUtf8("正在按价值和时间分布挑选重点片段…"));
    // 31 preliminary picks match the selection total and the 31 tiles, so the tile row covers
    // exactly the preliminary set.
    Corvale::CoordinatorState::setReviewPreliminaryCount(coordinator, 31);
    Corvale::CoordinatorState::setReviewPreliminaryResolved(coordinator, true);
    Corvale::CoordinatorState::setReviewCandidateSelectionTotal(coordinator, 31);
    Corvale::CoordinatorState::setReviewCandidateScannedCount(coordinator, judged + 1);
    Corvale::CoordinatorState::setReviewPreviewItems(coordinator, tiles(31, judged));
    Corvale::CoordinatorState::setReviewRecentItems(coordinator, trail(judged));
    shoot("review-processing-candidate-selection");
}

TEST_F(ScreenshotGalleryProcessingTest, CloudReview)
{
    Corvale::CoordinatorState::setReviewStage(coordinator, Stage::cloudReview);
    Corvale::CoordinatorState::setReviewProgressText(
        coordinator, QString::fromUtf8("正在请云端 AI 分析已脱敏的重点片段…"));
    Corvale::CoordinatorState::setReviewPreliminaryCount(coordinator, 31);
    Corvale::CoordinatorState::setReviewPreliminaryResolved(coordinator, true);
    Corvale::CoordinatorState::setReviewCandidateCount(coordinator, 12);
    Corvale::CoordinatorState::setReviewCandidateResolved(coordinator, true);
    // tiles(12, 12) leaves no tile pending or evaluating. The loop then sets uncertain on indexes
    // 0, 3, 6 and 9 and needsReview on the rest.
    QList<ReviewProcessingItem> kept = tiles(12, 12);
    for (qsizetype index = 0; index < kept.size(); ++index) {
        kept[index] = kept[index].withState(index % 3 == 0 ? State::uncertain : State::needsReview);
    }
    Corvale::CoordinatorState::setReviewPreviewItems(coordinator, kept);
    // trail(11) ends on the twelfth excerpt shown as evaluating.
    Corvale::CoordinatorState::setReviewRecentItems(coordinator, trail(11));
    shoot("review-processing-cloud-review");
}

TEST_F(ScreenshotGalleryProcessingTest, Saving)
{
    Corvale::CoordinatorState::setReviewStage(coordinator, Stage::saving);
    Corvale::CoordinatorState::setReviewProgressText(coordinator, QString::fromUtf8("正在保存本次复盘…"));
    Corvale::CoordinatorState::setReviewPreliminaryCount(coordinator, 31);
    Corvale::CoordinatorState::setReviewPreliminaryResolved(coordinator, true);
    Corvale::CoordinatorState::setReviewCandidateCount(coordinator, 12);
    Corvale::CoordinatorState::setReviewCandidateResolved(coordinator, true);
    // Three issues fill the card limit of 3 set in SetUp, and the cards are then marked resolved
    // for the saving stage.
    std::vector<Corvale::CoachingIssue> issues;
    for (int index = 0; index < 3; ++index) {
        issues.emplace_back(Platform::Uuid::random(), Corvale::IssueType::fluencyFillers,
            QString::fromUtf8("填充词偏多"), QString(), QString(), QStringLiteral("We shipped it on Friday."),
            QString(), excerpt(index));
    }
    Corvale::CoordinatorState::setDailyReview(coordinator, std::move(issues));
    Corvale::CoordinatorState::setReviewCardsResolved(coordinator, true);
    shoot("review-processing-saving");
}

} // namespace processing_gallery_tests
