/*
 * Picks the widget for a content route: the account and dashboard pages need the wider services
 * and are built in the first makePage, which hands every other route to the coordinator-only
 * makePage. There the privacy setup is wrapped in a scrolling, centred column, four routes get
 * their own views, and the rest fall back to a placeholder titled by placeholderTitle.
 */
#include "Corvale/ui/PageFactory.h"

#include "Corvale/ui/BackendAccountView.h"
#include "Corvale/ui/DailyReviewView.h"
#include "Corvale/ui/PlaceholderView.h"
#include "Corvale/ui/PrivacySetupView.h"
#include "Corvale/ui/ProgressDashboardView.h"
#include "Corvale/ui/ReviewProcessingView.h"
#include "Corvale/ui/ReviewTurnSelectionView.h"
#include "Corvale/ui/WorkdayView.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Titles only the routes shown as placeholders; the privacy setup route gives an empty string
// because makePage builds its page before reaching the placeholder.
QString placeholderTitle(ContentRoute::View view)
{
    using View = ContentRoute::View;
    switch (view) {
    case View::workdayView:
        return QString::fromUtf8("实时转写");
    case View::reviewTurnSelectionView:
        return QString::fromUtf8("选择要用于复盘的转写");
    case View::reviewProcessingView:
        return QString::fromUtf8("正在整理本次英语表达");
    case View::dailyReviewView:
        return QString::fromUtf8("本次复盘");
    case View::reviewHistoryView:
    case View::archivedReviewView:
        return QString::fromUtf8("历史复盘");
    case View::progressDashboardView:
        return QString::fromUtf8("进步");
    case View::highlightedReviewsView:
        return QString::fromUtf8("收藏");
    case View::reviewSearchView:
        return QString::fromUtf8("搜索");
    case View::backendAccountView:
        return QString::fromUtf8("账号");
    case View::privacySetupView:
        break;
    }
    return {};
}

// The column centred in the content; it scrolls when a large system font
// makes it taller than the window.
QWidget* centredColumn(QWidget* column, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Letting the scroll area resize the holder spreads it over the viewport, so the column's
    // centre alignment centres it there, and scrolling starts only once the holder's minimum
    // height exceeds the viewport.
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
            services.coordinator, services.clock, &Platform::LocalCalendar::current, parent);
    }
    // Every route not handled above goes through the coordinator-only overload.
    return makePage(route, services.coordinator, parent);
}

QWidget* PageFactory::makePage(const ContentRoute& route, AppCoordinator& coordinator, QWidget* parent)
{
    if (route.view == ContentRoute::View::privacySetupView) {
        return centredColumn(new PrivacySetupView(coordinator), parent);
    }
    if (route.view == ContentRoute::View::dailyReviewView) {
        return new DailyReviewView(coordinator, parent);
    }
    if (route.view == ContentRoute::View::reviewProcessingView) {
        return new ReviewProcessingView(coordinator, parent);
    }
    if (route.view == ContentRoute::View::reviewTurnSelectionView) {
        return new ReviewTurnSelectionView(coordinator, parent);
    }
    if (route.view == ContentRoute::View::workdayView) {
        return new WorkdayView(coordinator, nullptr, parent);
    }
    // Routes without a page of their own, both history routes among them, become placeholders.
    return new PlaceholderView(placeholderTitle(route.view), parent);
}

} // namespace Corvale
