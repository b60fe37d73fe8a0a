/*
 * Screenshot tests of the progress dashboard inside the main window. Each test fills the
 * coordinator's review history, routes the library to the progress page, shows the window and
 * saves named screenshots through the gallery's shoot. The fixture's reviews helper turns rows of
 * four rates into dated archives counted back from one clock reading. Because the dashboard reads
 * the same system clock, it places those reviews in the ranges each test is about. Some tests
 * click the range picker or the focus button, then call settle before checking the page's content
 * and shooting again.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/library/ProgressDashboardView.h"
#include "Corvale/ui/library/ProgressRangePicker.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace progress_gallery_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::IssueType;
using Corvale::ProgressDashboardRange;
using Corvale::ProgressSnapshot;
using Corvale::ReviewArchive;
using Corvale::testing::ScreenshotGallery;

// Tall enough for the whole page beside the sidebar.
constexpr int windowWidth = 1000;
constexpr int windowHeight = 1060;

// The progress page in the main window, in the application's look and in
// zh_CN, at the real time (the page reads the system clock).
class ScreenshotGalleryProgressTest : public ScreenshotGallery {
protected:
    // Members are initialized in declaration order, so the zh_CN locale is in force before the
    // shell and its windows are built. The same order lets coordinator below bind to a shell that
    // already exists.
    ScopedDefaultLocale locale { "zh_CN" };
    Corvale::shell_testing::ShellEnvironment shell;
    Corvale::AppCoordinator& coordinator = *shell.coordinator;
    // Read once, when the fixture is built. Every review made by reviews() is dated from this one
    // instant, and the page reads the clock later, so it sees all of them as past.
    const Date now = Platform::SystemClock::shared().now();

    // Both states are set before the window is made, so the window opens straight onto the
    // progress route.
    std::unique_ptr<Corvale::MainWindow> progressWindow()
    {
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
        Corvale::CoordinatorState::setLibraryPage(coordinator, Corvale::ReviewLibraryPage::progress());
        return showMainWindow(shell, QSize(windowWidth, windowHeight));
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. Callers ASSERT on the returned pointer themselves.
    static Corvale::ProgressDashboardView* dashboard(QWidget& window)
    {
        auto* page = window.findChild<Corvale::ProgressDashboardView*>();
        EXPECT_NE(page, nullptr) << "the progress route shows the dashboard";
        return page;
    }

    // Reviews `daysApart` days apart, the newest `newestDaysAgo` days back,
    // with the rates of `rates` (oldest first) and the issues of `issues`
    // (cycled); newest first, as the history holds them.
    std::vector<ReviewArchive> reviews(const std::vector<std::array<double, 4>>& rates,
        const std::vector<std::vector<std::pair<IssueType, double>>>& issues, int daysApart = 2, int newestDaysAgo = 0)
    {
        std::vector<ReviewArchive> history;
        const int count = static_cast<int>(rates.size());
        for (int index = 0; index < count; ++index) {
            const auto& [filler, hedge, longTurns, practice] = rates[static_cast<std::size_t>(index)];
            std::vector<Corvale::CoachingIssue> found;
            // issues needs at least one entry, since the row's index is taken modulo its size.
            // With three sets, rows 0, 3 and 6 share the first set.
            for (const auto& [type, relevance] : issues[static_cast<std::size_t>(index) % issues.size()]) {
                found.push_back(issue(type, relevance));
            }
            // Worked example: four rows with daysApart 2 and newestDaysAgo 0 give rows 0 to 3 ages
            // of 6, 4, 2 and 0 days. Each is a further two hours back, so even the newest lies
            // before now.
            const auto reviewedAt
                = now - std::chrono::days(newestDaysAgo + (count - 1 - index) * daysApart) - std::chrono::hours(2);
            // Inserting each newer row at the front turns the oldest-first input into newest-first
            // order. Turn and word counts are the same for every review; only the four rates vary.
            history.insert(history.begin(),
                review(reviewedAt,
                    ProgressSnapshot { .turnCount = 14,
                        .wordCount = 620,
                        .fillerRate = filler,
                        .hedgeRate = hedge,
                        .longTurnRate = longTurns,
                        .practiceSignalRate = practice,
                        .issueTypes = {} },
                    std::move(found)));
        }
        return history;
    }
};

// The long-turn rate holds level between its second and third review: its
// line stays level there too.
TEST_F(ScreenshotGalleryProgressTest, DashboardAtTheWindowsOwnSizes)
{
    // Only the long-turn column repeats, 2.0 in the second and third rows. The single issue set is
    // cycled onto all four reviews.
    Corvale::CoordinatorState::setReviewHistory(coordinator,
        reviews({ { 6.2, 3.1, 4.2, 2.0 }, { 5.1, 2.6, 2.0, 2.1 }, { 4.2, 2.2, 2.0, 1.9 }, { 3.0, 1.6, 3.9, 2.0 } },
            { { { IssueType::clarity, 92 } } }));
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
    Corvale::CoordinatorState::setLibraryPage(coordinator, Corvale::ReviewLibraryPage::progress());
    // Shows a fresh window for each entry of windowSizes and names each shot by its size through
    // sized(), so one test yields one screenshot per size.
    for (const QSize size : windowSizes) {
        const auto window = showMainWindow(shell, size);
        shoot(*window, sized(QStringLiteral("progress"), size));
    }
}

TEST_F(ScreenshotGalleryProgressTest, EmptyDashboard)
{
    // No history is set, so the dashboard is shot in its empty state.
    const auto window = progressWindow();
    ASSERT_NE(dashboard(*window), nullptr);
    ScreenshotGallery::shoot(*window, QStringLiteral("progress-empty"));
}

TEST_F(ScreenshotGalleryProgressTest, EightReviewsImprovingWithARecommendation)
{
    // Eight reviews two days apart, so the oldest is fourteen days back. The three issue sets
    // repeat in order across them: rows 0, 3 and 6 use the first set.
    Corvale::CoordinatorState::setReviewHistory(coordinator,
        reviews(
            {
                { 6.2, 3.1, 4.0, 2.0 },
                { 5.8, 3.4, 3.5, 2.2 },
                { 6.5, 2.9, 4.2, 1.8 },
                { 5.1, 2.6, 3.8, 2.1 },
                { 4.2, 2.2, 3.9, 1.9 },
                { 3.6, 2.4, 3.1, 2.0 },
                { 3.9, 1.8, 3.6, 2.3 },
                { 3.0, 1.6, 3.4, 2.0 },
            },
            { { { IssueType::clarity, 92 }, { IssueType::grammar, 60 } }, { { IssueType::wordChoice, 75 } },
                { { IssueType::wordChoice, 80 }, { IssueType::clarity, 50 } } }));
    const auto window = progressWindow();
    auto* page = dashboard(*window);
    ASSERT_NE(page, nullptr);
    // The direction title is checked before the first shot so the image matches what is asserted.
    EXPECT_EQ(page->content().directionTitle, "整体有所改善");
    ASSERT_TRUE(page->setNextFocusButton()->isVisible());
    ScreenshotGallery::shoot(*window, QStringLiteral("progress-improving"));

    // Clicking sets the recommended focus. settle lets queued work finish so the button has hidden
    // before the second shot.
    QTest::mouseClick(page->setNextFocusButton(), Qt::LeftButton);
    Corvale::testing::settle();
    EXPECT_FALSE(page->setNextFocusButton()->isVisible());
    ScreenshotGallery::shoot(*window, QStringLiteral("progress-improving-focus-set"));
}

TEST_F(ScreenshotGalleryProgressTest, FluctuatingRange)
{
    // A daysApart of 1 packs the five reviews into about four days, all inside the seven-day
    // range. Filler and hedge rates climb in the last two.
    Corvale::CoordinatorState::setReviewHistory(coordinator,
        reviews(
            {
                { 2.1, 1.2, 2.0, 1.0 },
                { 2.4, 1.0, 2.2, 1.1 },
                { 2.2, 1.1, 1.8, 0.9 },
                { 3.4, 2.0, 2.1, 1.0 },
                { 3.9, 2.6, 2.0, 1.2 },
            },
            { { { IssueType::fluencyFillers, 88 } }, { { IssueType::confidenceHedging, 70 } } }, 1));
    const auto window = progressWindow();
    auto* page = dashboard(*window);
    ASSERT_NE(page, nullptr);
    // Switches to the seven-day segment, then settles so the content is recomputed before the
    // title check.
    QTest::mouseClick(page->rangePicker()->segment(ProgressDashboardRange::sevenDays), Qt::LeftButton);
    Corvale::testing::settle();
    EXPECT_EQ(page->content().directionTitle, "最近有所波动");
    ScreenshotGallery::shoot(*window, QStringLiteral("progress-fluctuating"));
}

TEST_F(ScreenshotGalleryProgressTest, AllRange)
{
    // Two recent reviews and three from months ago; a set focus without a
    // recommendation of its own would show here only without issues.
    Corvale::CoordinatorState::setNextFocusType(coordinator, IssueType::answerStructure);
    // Recent reviews are aged 0 and 3 days. The older ones, with newestDaysAgo 70 and 20 days
    // apart, are aged 70, 90 and 110 days.
    auto recent = reviews({ { 2.8, 1.4, 2.6, 1.2 }, { 2.5, 1.5, 2.4, 1.4 } }, { { { IssueType::pacePauses, 55 } } }, 3);
    const auto older = reviews({ { 5.0, 2.5, 4.0, 1.0 }, { 4.4, 2.4, 3.6, 1.1 }, { 4.1, 2.0, 3.2, 1.3 } },
        { { { IssueType::answerStructure, 90 } } }, 20, 70);
    // Appending keeps the combined list newest first, because every older review predates both
    // recent ones.
    recent.insert(recent.end(), older.begin(), older.end());
    Corvale::CoordinatorState::setReviewHistory(coordinator, recent);
    const auto window = progressWindow();
    auto* page = dashboard(*window);
    ASSERT_NE(page, nullptr);
    // The all range takes in the reviews from months back too, so the count text names all five.
    QTest::mouseClick(page->rangePicker()->segment(ProgressDashboardRange::all), Qt::LeftButton);
    Corvale::testing::settle();
    EXPECT_EQ(page->content().reviewCountText, "基于 5 次复盘");
    ScreenshotGallery::shoot(*window, QStringLiteral("progress-all"));
}

} // namespace progress_gallery_tests
