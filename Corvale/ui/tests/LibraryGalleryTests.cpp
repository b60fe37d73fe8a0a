/*
 * Screenshot tests that render the main window on the review library's history list and
 * saved-review pages, in the zh_CN locale and against the real clock. Each test writes the
 * coordinator's history, notice, workday state and library page through CoordinatorState, then
 * opens the window and shoots it under a fixed name. The fixture's five archived reviews are
 * placed at offsets from a single captured `now`, newest first, so each test indexes into them by
 * position. When a test changes the page on a window that is already shown, it settles the event
 * loop before the next shot.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/library-ui/testing/SavedReviewFixtures.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/library/ArchivedReviewView.h"
#include "Corvale/ui/library/ReviewHistoryView.h"
#include "Corvale/ui/review/NextFocusPanel.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <gtest/gtest.h>

namespace library_gallery_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::IssueType;
using Corvale::ReviewArchive;
using Corvale::ReviewLibraryPage;
using Corvale::testing::ScreenshotGallery;

// Default window size; the detail tests pass 1500 as the height instead.
constexpr int windowWidth = 1000;
constexpr int windowHeight = 820;

// The history and saved-review pages in the main window, in the
// application's look and in zh_CN, at the real time.
class ScreenshotGalleryLibraryTest : public ScreenshotGallery {
protected:
    ScopedDefaultLocale locale { "zh_CN" };
    Corvale::shell_testing::ShellEnvironment shell;
    Corvale::AppCoordinator& coordinator = *shell.coordinator;
    // Read once when the fixture is built, so every offset in history() shares one reference
    // point. For example, 3h and 27h put the first two reviews about a day apart.
    const Date now = Platform::SystemClock::shared().now();

    // Sets the workday state and the page before the window exists, so the window opens straight
    // onto that page.
    std::unique_ptr<Corvale::MainWindow> window(const ReviewLibraryPage& page, int height = windowHeight)
    {
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
        Corvale::CoordinatorState::setLibraryPage(coordinator, page);
        return showMainWindow(shell, QSize(windowWidth, height));
    }

    // Five reviews a day or two apart, newest first: starred and dismissed
    // cards, a cloud review, one without issues.
    std::vector<ReviewArchive> history()
    {
        // The issue lists are kept in named variables so that the highlighted and dismissed ids
        // point at issues of the same review. For example, four[0].id is the first issue of the
        // newest review.
        const auto four = savedIssues(4);
        const auto six = savedIssues(6);
        return {
            SavedReview { .workdayStartedAt = now - 3h,
                .issues = four,
                .highlighted = { four[0].id },
                .snapshot = snapshotOf(14, 620),
                .signals = { fillerSignal(32) },
                .screeningLabel = QStringLiteral("此设备不支持系统本地模型，已用本机规则再次筛选"),
                .candidateCount = 18 }
                .make(),
            SavedReview { .workdayStartedAt = now - 27h,
                .issues = six,
                .dismissed = { six[1].id },
                .highlighted = { six[1].id, six[2].id, six[4].id },
                .visibleIssueLimit = 3,
                .snapshot = snapshotOf(9, 300),
                .nextFocusType = IssueType::clarity,
                .sourceLabel = QStringLiteral("云端复盘") }
                .make(),
            SavedReview { .workdayStartedAt = now - 50h, .issues = savedIssues(2), .snapshot = snapshotOf(4, 60) }
                .make(),
            SavedReview { .workdayStartedAt = now - 98h, .issues = {}, .candidateCount = 3 }.make(),
            SavedReview { .workdayStartedAt = now - 170h, .issues = savedIssues(3), .visibleIssueLimit = 3 }.make(),
        };
    }
};

TEST_F(ScreenshotGalleryLibraryTest, HistoryAndSavedReviewAtTheWindowsOwnSizes)
{
    const std::vector<ReviewArchive> reviews = history();
    Corvale::CoordinatorState::setReviewHistory(coordinator, reviews);
    Corvale::CoordinatorState::setReviewNotice(coordinator, QStringLiteral("无法保存复盘卡片变更：磁盘空间不足"));
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
    // windowSizes comes from ScreenshotGallery, and sized() puts the size into each shot's name,
    // so each size gets its own pair of images.
    for (const QSize size : windowSizes) {
        // Reset on every pass, because the previous pass left the coordinator on the detail page
        // at the end of the loop.
        Corvale::CoordinatorState::setLibraryPage(coordinator, ReviewLibraryPage::history());
        auto shown = showMainWindow(shell, size);
        shoot(*shown, sized(QStringLiteral("history"), size));
        // reviews[1] is the review from 27h ago, with a dismissed card, three highlighted cards
        // and a stored focus type. The page is switched on the window that is already shown, and
        // settle() lets the change reach the widgets before the shot.
        Corvale::CoordinatorState::setLibraryPage(coordinator, ReviewLibraryPage::detail(reviews[1].id()));
        Corvale::testing::settle();
        shoot(*shown, sized(QStringLiteral("saved-review"), size));
    }
}

// A workday reviewed twice, after a continued capture: a row names the
// day's start, not the review's own time, so the two rows read alike.
TEST_F(ScreenshotGalleryLibraryTest, TwoReviewsOfOneWorkdayAtTheWindowsOwnSizes)
{
    // Both reviews share this start time and differ only in reviewedAt (1h and 3h ago).
    const auto started = now - 5h;
    const auto three = savedIssues(3);
    Corvale::CoordinatorState::setReviewHistory(coordinator,
        { SavedReview { .workdayStartedAt = started, .issues = three, .reviewedAt = now - 1h }.make(),
            SavedReview { .workdayStartedAt = started, .issues = three, .reviewedAt = now - 3h }.make(),
            SavedReview { .workdayStartedAt = now - 30h, .issues = savedIssues(2) }.make() });
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
    Corvale::CoordinatorState::setLibraryPage(coordinator, ReviewLibraryPage::history());
    for (const QSize size : windowSizes) {
        auto shown = showMainWindow(shell, size);
        shoot(*shown, sized(QStringLiteral("history-one-workday-reviewed-twice"), size));
    }
}

TEST_F(ScreenshotGalleryLibraryTest, EmptyHistory)
{
    // No history is set, so the page has no reviews to list.
    const auto shown = window(ReviewLibraryPage::history());
    ASSERT_NE(shown->findChild<Corvale::ReviewHistoryView*>(), nullptr);
    ScreenshotGallery::shoot(*shown, QStringLiteral("library-history-empty"));
}

TEST_F(ScreenshotGalleryLibraryTest, HistoryWithSeveralReviewsAndANotice)
{
    Corvale::CoordinatorState::setReviewHistory(coordinator, history());
    Corvale::CoordinatorState::setReviewNotice(coordinator, QStringLiteral("复盘已生成，但这次没能加密保存到本机。"));
    const auto shown = window(ReviewLibraryPage::history());
    auto* page = shown->findChild<Corvale::ReviewHistoryView*>();
    ASSERT_NE(page, nullptr);
    // One row for each of the five reviews in history().
    EXPECT_EQ(page->rows().size(), 5u);
    ScreenshotGallery::shoot(*shown, QStringLiteral("library-history"));
}

TEST_F(ScreenshotGalleryLibraryTest, NewestSavedReviewWithPanelCardsAndPicker)
{
    const auto reviews = history();
    Corvale::CoordinatorState::setReviewHistory(coordinator, reviews);
    // reviews[0] is the newest review. The test expects a next-focus panel on it, while the older
    // review with a stored nextFocusType expects none.
    const auto shown = window(ReviewLibraryPage::detail(reviews[0].id()), 1500);
    auto* page = shown->findChild<Corvale::ArchivedReviewView*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cards().size(), 3u);
    EXPECT_NE(page->nextFocusPanel(), nullptr);
    ScreenshotGallery::shoot(*shown, QStringLiteral("library-saved-review-newest"));
}

TEST_F(ScreenshotGalleryLibraryTest, OlderSavedReviewWithItsStoredFocus)
{
    const auto reviews = history();
    Corvale::CoordinatorState::setReviewHistory(coordinator, reviews);
    const auto shown = window(ReviewLibraryPage::detail(reviews[1].id()), 1500);
    auto* page = shown->findChild<Corvale::ArchivedReviewView*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->nextFocusPanel(), nullptr);
    ScreenshotGallery::shoot(*shown, QStringLiteral("library-saved-review-older"));
}

TEST_F(ScreenshotGalleryLibraryTest, SavedReviewWithoutRemainingSuggestions)
{
    const auto reviews = history();
    Corvale::CoordinatorState::setReviewHistory(coordinator, reviews);
    Corvale::CoordinatorState::setReviewNotice(coordinator, QStringLiteral("这张卡片没能移除，请稍后重试。"));
    // reviews[3] has an empty issue list and a candidateCount of 3.
    const auto shown = window(ReviewLibraryPage::detail(reviews[3].id()));
    ASSERT_NE(shown->findChild<Corvale::ArchivedReviewView*>(), nullptr);
    ScreenshotGallery::shoot(*shown, QStringLiteral("library-saved-review-empty"));
}

TEST_F(ScreenshotGalleryLibraryTest, DeletedSavedReview)
{
    Corvale::CoordinatorState::setReviewHistory(coordinator, history());
    // A fresh random id matches none of the stored reviews, so the detail page has nothing to
    // load.
    const auto shown = window(ReviewLibraryPage::detail(Platform::Uuid::random()));
    ASSERT_NE(shown->findChild<Corvale::ArchivedReviewView*>(), nullptr);
    ScreenshotGallery::shoot(*shown, QStringLiteral("library-saved-review-missing"));
}

} // namespace library_gallery_tests
