#include "Corvale/ui/shell/PageFactory.h"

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

// The pages that need more than the coordinator, reached through the
// coordinator-only entry.
QString placeholderTitle(ContentRoute::View view)
{
    return view == ContentRoute::View::progressDashboardView ? QString::fromUtf8("进步") : QString::fromUtf8("账号");
}

// The column centred in the content; it scrolls when a large system font
// makes it taller than the window.
QWidget* centredColumn(QWidget* column, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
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
        return new BackendAccountView(AccountScreenModels::of(services), false, parent);
    }
    if (route.view == ContentRoute::View::progressDashboardView) {
        return new ProgressDashboardView(
            services.coordinator.reviewLibrary(), services.clock, &Platform::LocalCalendar::current, parent);
    }
    return makePage(route, services.coordinator, parent);
}

QWidget* PageFactory::makePage(const ContentRoute& route, AppCoordinator& coordinator, QWidget* parent)
{
    using View = ContentRoute::View;
    switch (route.view) {
    case View::privacySetupView:
        return centredColumn(new PrivacySetupView(coordinator.session(), coordinator.reviewOutcomes()), parent);
    case View::workdayView:
        return new WorkdayView(coordinator.session(), coordinator.capture(), coordinator.reviewLibrary(),
            coordinator.reviewSettings(), nullptr, parent);
    case View::reviewTurnSelectionView:
        return new ReviewTurnSelectionView(coordinator.session(), coordinator.reviewRun(), parent);
    case View::reviewProcessingView:
        return new ReviewProcessingView(coordinator.reviewRun(), parent);
    case View::dailyReviewView:
        return new DailyReviewView(coordinator.session(), coordinator.reviewRun(), coordinator.reviewLibrary(),
            coordinator.practiceSpeech(), parent);
    case View::archivedReviewView:
        if (route.archiveID) {
            return new ArchivedReviewView(coordinator.reviewLibrary(), coordinator.practiceSpeech(), *route.archiveID,
                [&coordinator] { coordinator.reviewLibrary().openPage(ContentRoute::pageAfterArchivedReview()); },
                &Platform::LocalCalendar::current, parent);
        }
        [[fallthrough]];
    case View::reviewHistoryView:
        return new ReviewHistoryView(
            coordinator.reviewLibrary(),
            [&coordinator](const Platform::Uuid& archiveID) {
                coordinator.reviewLibrary().openPage(ContentRoute::pageOpenedFromHistory(archiveID));
            },
            &Platform::LocalCalendar::current, parent);
    case View::highlightedReviewsView:
        return new HighlightedReviewsView(
            coordinator.reviewLibrary(), coordinator.practiceSpeech(), &Platform::LocalCalendar::current, parent);
    case View::reviewSearchView:
        return new ReviewSearchView(
            coordinator.reviewLibrary(), coordinator.practiceSpeech(), &Platform::LocalCalendar::current, parent);
    case View::progressDashboardView:
    case View::backendAccountView:
        break;
    }
    return new PlaceholderView(placeholderTitle(route.view), parent);
}

} // namespace Corvale
