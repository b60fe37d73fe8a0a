/*
 * Maps a route's view to a newly built widget for the content column. The services overload builds
 * the account page and progress dashboard itself and passes every other view to the workday
 * overload, which uses WorkdayObjects alone and gives those two views a placeholder. An
 * archived-review route without an archive ID shows the history list instead. Library pages move
 * elsewhere by asking the review library to open another route.
 */
#include "Corvale/ui/shell/PageFactory.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/library/ArchivedReviewView.h"
#include "Corvale/ui/library/HighlightedReviewsView.h"
#include "Corvale/ui/library/ProgressDashboardView.h"
#include "Corvale/ui/library/ReviewHistoryView.h"
#include "Corvale/ui/library/ReviewSearchView.h"
#include "Corvale/ui/privacy/PrivacySetupView.h"
#include "Corvale/ui/review/DailyReviewView.h"
#include "Corvale/ui/review/ReviewProcessingView.h"
#include "Corvale/ui/review/ReviewTurnSelectionView.h"
#include "Corvale/ui/shell/PlaceholderView.h"
#include "Corvale/ui/shell/WorkdayView.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// The pages that need more than the workday's objects, reached through the
// entry that has only those.
QString placeholderTitle(ContentRoute::View view)
{
    // Only these two views reach the placeholder, so any view other than the dashboard is titled
    // as the account page.
    return view == ContentRoute::View::progressDashboardView ? QString::fromUtf8("进步") : QString::fromUtf8("账号");
}

// The column centred in the content; it scrolls when a large system font
// makes it taller than the window.
QWidget* centredColumn(QWidget* column, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget fills the viewport, so the column's AlignCenter centres it; when the
    // column is taller than the viewport, the holder keeps its own height and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignCenter);
    auto* holder = new QWidget(scroll);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column, 0, Qt::AlignCenter);
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

QWidget* PageFactory::makePage(const ContentRoute& route, const ContentViewServices& services, QWidget* parent)
{
    if (route.view == ContentRoute::View::backendAccountView) {
        // Handled before delegating, since the workday overload would give this view a
        // placeholder.
        return new BackendAccountView(AccountScreenModels::of(services), false, parent);
    }
    if (route.view == ContentRoute::View::progressDashboardView) {
        return new ProgressDashboardView(
            services.workday.reviewLibrary, services.clock, &Platform::LocalCalendar::current, parent);
    }
    return makePage(route, services.workday, parent);
}

QWidget* PageFactory::makePage(const ContentRoute& route, WorkdayObjects workday, QWidget* parent)
{
    using View = ContentRoute::View;
    switch (route.view) {
    case View::privacySetupView:
        return centredColumn(new PrivacySetupView(workday.session, workday.reviewOutcomes), parent);
    case View::workdayView:
        return new WorkdayView(
            workday.session, workday.capture, workday.reviewLibrary, workday.reviewSettings, nullptr, parent);
    case View::reviewTurnSelectionView:
        return new ReviewTurnSelectionView(workday.session, workday.reviewRun, parent);
    case View::reviewProcessingView:
        return new ReviewProcessingView(workday.reviewRun, parent);
    case View::dailyReviewView:
        return new DailyReviewView(
            workday.session, workday.reviewRun, workday.reviewLibrary, workday.practiceSpeech, parent);
    case View::archivedReviewView:
        // Without an archive ID there is nothing to open, so the case falls through to the history
        // list rather than to the placeholder.
        if (route.archiveID) {
            return new ArchivedReviewView(
                workday.reviewLibrary, workday.practiceSpeech, *route.archiveID,
                [&library = workday.reviewLibrary] { library.openPage(ContentRoute::pageAfterArchivedReview()); },
                &Platform::LocalCalendar::current, parent);
        }
        [[fallthrough]];
    case View::reviewHistoryView:
        return new ReviewHistoryView(
            workday.reviewLibrary,
            [&library = workday.reviewLibrary](
                const Platform::Uuid& archiveID) { library.openPage(ContentRoute::pageOpenedFromHistory(archiveID)); },
            &Platform::LocalCalendar::current, parent);
    case View::highlightedReviewsView:
        return new HighlightedReviewsView(
            workday.reviewLibrary, workday.practiceSpeech, &Platform::LocalCalendar::current, parent);
    case View::reviewSearchView:
        return new ReviewSearchView(
            workday.reviewLibrary, workday.practiceSpeech, &Platform::LocalCalendar::current, parent);
    case View::progressDashboardView:
    case View::backendAccountView:
        // Both break out of the switch to end at the placeholder below; every other case returns.
        break;
    }
    // Also reached by any view value that matches none of the cases above.
    return new PlaceholderView(placeholderTitle(route.view), parent);
}

} // namespace Corvale
