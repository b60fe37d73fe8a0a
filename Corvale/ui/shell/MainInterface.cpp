/*
 * Lays out the interface behind the gates as a row: sidebar, one-pixel divider, then a content
 * column with the test-mode banner, the recovery card and the routed page. setRoute shows or hides
 * those parts for each route, and replaces the page only when the view or archive ID changes.
 */
#include "Corvale/ui/shell/MainInterface.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/BackendReviewRecoveryView.h"
#include "Corvale/ui/shell/PageFactory.h"
#include "Corvale/ui/shell/ReviewSidebar.h"
#include "Corvale/ui/shell/TestModeBanner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Corvale {

MainInterface::MainInterface(ContentViewServices services, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // openSettings is moved into the sidebar here, so it must not be used again in this
    // constructor.
    sidebar_ = new ReviewSidebar(services_.workday.reviewLibrary, std::move(openSettings), this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Look::css(Look::separator())));
    divider_ = divider;
    row->addWidget(sidebar_);
    row->addWidget(divider_);

    auto* content = new QWidget(this);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(28, 28, 28, 28);
    column_->setSpacing(0);
    banner_ = new TestModeBanner(content);
    column_->addWidget(banner_);
    recoveryCard_ = new BackendReviewRecoveryView(services_.workday.reviewOutcomes, services_.clock, content);
    recoveryCard_->hide();
    column_->addWidget(recoveryCard_);
    row->addWidget(content, 1);
}

void MainInterface::setRoute(const ContentRoute& route)
{
    sidebar_->setVisible(route.showsSidebar);
    divider_->setVisible(route.showsSidebar);
    banner_->setVisible(route.showsTestModeBanner);
    recoveryCard_->setVisible(route.showsRecoveryCard);
    // Compared before shown_ is overwritten, since afterwards it would always match; the
    // visibility flags above apply even when the page stays.
    const bool samePage = shown_ && shown_->view == route.view && shown_->archiveID == route.archiveID;
    shown_ = route;
    if (samePage) {
        return;
    }
    if (page_) {
        column_->removeWidget(page_);
        page_->hide();
        // deleteLater defers destruction to the event loop, so any code still running on the old
        // page's stack finishes first.
        page_->deleteLater();
    }
    page_ = PageFactory::makePage(route, services_, this);
    // Stretch 1 gives the page all of the column's spare height below the banner and card.
    column_->addWidget(page_, 1);
}

} // namespace Corvale
