/*
 * Maps the library page, workday state and staging flag to the ContentRoute value the main
 * interface draws. On the workday page the view comes from the workday state. Each other page kind
 * maps to its own view and carries the page's archive ID.
 */
#include "Corvale/shell/ContentRoute.h"

namespace Corvale {

namespace {

ContentRoute::View libraryView(ReviewLibraryPage::Kind kind)
{
    using Kind = ReviewLibraryPage::Kind;
    using View = ContentRoute::View;
    // Every kind is listed. Workday breaks out to the live workday view returned below.
    switch (kind) {
    case Kind::history:
        return View::reviewHistoryView;
    case Kind::progress:
        return View::progressDashboardView;
    case Kind::highlights:
        return View::highlightedReviewsView;
    case Kind::search:
        return View::reviewSearchView;
    case Kind::account:
        return View::backendAccountView;
    case Kind::detail:
        return View::archivedReviewView;
    case Kind::workday:
        break;
    }
    return View::workdayView;
}

} // namespace

ContentRoute ContentRoute::mainInterface(
    const ReviewLibraryPage& page, WorkdayState state, bool isFinalizingCapture, bool reviewModelIsStaging)
{
    ContentRoute route;
    // The sidebar is hidden only during setup, whatever the page.
    route.showsSidebar = state != WorkdayState::setupRequired;
    route.showsTestModeBanner = reviewModelIsStaging;
    if (page.kind() == ReviewLibraryPage::Kind::workday) {
        // Paused, for example, shows the recovery card. Finishing hides it, even while the live
        // page stays for the last segment.
        route.showsRecoveryCard = state != WorkdayState::setupRequired && state != WorkdayState::finishing;
        route.view = workdayContent(state, isFinalizingCapture);
        return route;
    }
    route.view = libraryView(page.kind());
    // Copied from the page as is, so two routes also differ by archive ID.
    route.archiveID = page.archiveID();
    return route;
}

ContentRoute::View ContentRoute::workdayContent(WorkdayState state, bool isFinalizingCapture)
{
    switch (state) {
    case WorkdayState::setupRequired:
        return View::privacySetupView;
    case WorkdayState::selectingTurns:
        return View::reviewTurnSelectionView;
    case WorkdayState::finishing:
        // Finishing with the capture still finalizing keeps the live workday page. Once finalizing
        // ends, the processing page shows.
        return isFinalizingCapture ? View::workdayView : View::reviewProcessingView;
    case WorkdayState::completed:
        return View::dailyReviewView;
    // Ready, capturing and paused all share the live workday page.
    case WorkdayState::ready:
    case WorkdayState::capturing:
    case WorkdayState::paused:
        break;
    }
    return View::workdayView;
}

ReviewLibraryPage ContentRoute::pageOpenedFromHistory(const Platform::Uuid& archiveID)
{
    return ReviewLibraryPage::detail(archiveID);
}

ReviewLibraryPage ContentRoute::pageAfterArchivedReview()
{
    return ReviewLibraryPage::history();
}

} // namespace Corvale
