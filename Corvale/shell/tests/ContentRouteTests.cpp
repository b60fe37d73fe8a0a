/*
 * Tests ContentRoute, which turns a library page, a workday state, a finalizing flag and a
 * test-mode flag into a route. A route holds sidebar visibility, recovery-card visibility, the
 * view to show and an archive ID. On the workday page, mainInterface's view is checked against
 * workdayContent for every state. Other pages ignore the workday state, except that first-run
 * setup hides the sidebar everywhere. The test-mode banner depends only on its own flag. Two
 * helpers give the pages on either side of opening a saved review from history.
 */
#include "Corvale/shell/ContentRoute.h"

#include <gtest/gtest.h>

namespace content_route_tests {

using Corvale::ContentRoute;
using Corvale::ReviewLibraryPage;
using Corvale::WorkdayState;
using View = ContentRoute::View;

TEST(ContentRouteTest, RoutesTheWorkdayPageByState)
{
    // The finalizing flag only splits the finishing state: while the last segment is being
    // finalized the workday view stays, and afterwards the processing view takes over. In both
    // cases the recovery card is hidden.
    struct Case {
        const char* name;
        WorkdayState state;
        bool isFinalizingCapture;
        ContentRoute route;
    };
    // Only setupRequired hides the sidebar, and only setupRequired and finishing hide the recovery
    // card.
    const Case cases[] = {
        { "first-run setup", WorkdayState::setupRequired, false,
            { .showsSidebar = false, .showsRecoveryCard = false, .view = View::privacySetupView } },
        { "ready", WorkdayState::ready, false,
            { .showsSidebar = true, .showsRecoveryCard = true, .view = View::workdayView } },
        { "capturing", WorkdayState::capturing, false,
            { .showsSidebar = true, .showsRecoveryCard = true, .view = View::workdayView } },
        { "paused", WorkdayState::paused, false,
            { .showsSidebar = true, .showsRecoveryCard = true, .view = View::workdayView } },
        { "selecting turns", WorkdayState::selectingTurns, false,
            { .showsSidebar = true, .showsRecoveryCard = true, .view = View::reviewTurnSelectionView } },
        { "finishing while the last segment is finalized", WorkdayState::finishing, true,
            { .showsSidebar = true, .showsRecoveryCard = false, .view = View::workdayView } },
        { "finishing after finalizing", WorkdayState::finishing, false,
            { .showsSidebar = true, .showsRecoveryCard = false, .view = View::reviewProcessingView } },
        { "completed", WorkdayState::completed, false,
            { .showsSidebar = true, .showsRecoveryCard = true, .view = View::dailyReviewView } },
    };
    for (const auto& [name, state, finalizing, route] : cases) {
        // Both calls must agree, so the workday page's view in mainInterface and the view from
        // workdayContent cannot drift apart.
        EXPECT_EQ(ContentRoute::mainInterface(ReviewLibraryPage::workday(), state, finalizing, false), route) << name;
        EXPECT_EQ(ContentRoute::workdayContent(state, finalizing), route.view) << name;
    }
}

TEST(ContentRouteTest, RoutesTheLibraryPagesWithoutTheRecoveryCard)
{
    const auto archiveID = Platform::Uuid::random();
    struct Case {
        ReviewLibraryPage page;
        View view;
    };
    const Case cases[] = {
        { ReviewLibraryPage::history(), View::reviewHistoryView },
        { ReviewLibraryPage::progress(), View::progressDashboardView },
        { ReviewLibraryPage::highlights(), View::highlightedReviewsView },
        { ReviewLibraryPage::search(), View::reviewSearchView },
        { ReviewLibraryPage::account(), View::backendAccountView },
        { ReviewLibraryPage::detail(archiveID), View::archivedReviewView },
    };
    for (const auto& [page, view] : cases) {
        // The expected route leaves the recovery card and test-mode banner at their defaults, so
        // no library page shows them. The archive ID is taken from the page itself, so the detail
        // row must carry its own ID.
        const ContentRoute expected { .showsSidebar = true, .view = view, .archiveID = page.archiveID() };
        EXPECT_EQ(ContentRoute::mainInterface(page, WorkdayState::completed, false, false), expected)
            << static_cast<int>(view);
    }
    // The detail page keeps its archive ID under another workday state as well, here ready rather
    // than completed.
    EXPECT_EQ(
        ContentRoute::mainInterface(ReviewLibraryPage::detail(archiveID), WorkdayState::ready, false, false).archiveID,
        archiveID);
}

TEST(ContentRouteTest, FirstRunSetupHidesTheSidebarOnEveryPage)
{
    // The three pages include two non-workday pages, showing that setup overrides the sidebar of
    // each page rather than only the workday view.
    for (const auto& page :
        { ReviewLibraryPage::workday(), ReviewLibraryPage::history(), ReviewLibraryPage::account() }) {
        EXPECT_FALSE(ContentRoute::mainInterface(page, WorkdayState::setupRequired, false, false).showsSidebar);
    }
}

TEST(ContentRouteTest, TheTestModeBannerFollowsTheReviewModelOnly)
{
    // The states include setupRequired and finishing, whose routes differ most, and a non-workday
    // page is checked after the loop: the banner follows only the last argument.
    for (const auto state : { WorkdayState::setupRequired, WorkdayState::ready, WorkdayState::finishing }) {
        EXPECT_TRUE(ContentRoute::mainInterface(ReviewLibraryPage::workday(), state, false, true).showsTestModeBanner);
        EXPECT_FALSE(
            ContentRoute::mainInterface(ReviewLibraryPage::workday(), state, false, false).showsTestModeBanner);
    }
    EXPECT_TRUE(
        ContentRoute::mainInterface(ReviewLibraryPage::search(), WorkdayState::ready, false, true).showsTestModeBanner);
}

TEST(ContentRouteTest, ASavedReviewOpenedFromHistoryGoesBackToHistory)
{
    const auto archiveID = Platform::Uuid::random();
    // This is a round trip: opening from history gives that archive's detail page, which routes to
    // the archived view; leaving it goes back to the history page.
    const auto opened = ContentRoute::pageOpenedFromHistory(archiveID);
    EXPECT_EQ(opened, ReviewLibraryPage::detail(archiveID));
    EXPECT_EQ(ContentRoute::mainInterface(opened, WorkdayState::ready, false, false).view, View::archivedReviewView);
    EXPECT_EQ(ContentRoute::pageAfterArchivedReview(), ReviewLibraryPage::history());
}

} // namespace content_route_tests
