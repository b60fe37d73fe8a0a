/*
 * Lists the favourite issues from the coordinator's review history as cards, with a title, the
 * review notice and an empty-state text placed above them as leading widgets of the same card
 * list. A history change rebuilds the whole content and hands the new cards to the list, while a
 * notice change only updates the notice line and leaves the cards as they are.
 */
#include "Corvale/ui/HighlightedReviewsView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/ui/DatedIssueCard.h"
#include "Corvale/ui/LazyStackView.h"
#include "Corvale/ui/LibraryPageParts.h"

#include <QLabel>

namespace Corvale {

HighlightedReviewsView::HighlightedReviewsView(AppCoordinator& coordinator, QWidget* parent) :
    QWidget(parent), coordinator_(coordinator)
{
    list_ = LibraryPageParts::cardList(*this, stackSpacing);

    title_ = LibraryPageParts::title(content_.title, this);
    notice_ = LibraryPageParts::notice(this);
    empty_ = LibraryPageParts::secondaryText(QStringLiteral("emptyText"), this);
    for (QWidget* part : std::initializer_list<QWidget*> { title_, notice_, empty_ }) {
        list_->addLeadingWidget(part);
    }

    connect(&coordinator_, &AppCoordinator::reviewHistoryChanged, this, &HighlightedReviewsView::render);
    connect(&coordinator_, &AppCoordinator::reviewNoticeChanged, this, &HighlightedReviewsView::renderNotice);
    // The first render fills the page before any signal arrives.
    render();
}

HighlightedReviewsView::~HighlightedReviewsView() = default;

std::vector<DatedIssueCard*> HighlightedReviewsView::cards() const
{
    return LibraryPageParts::madeCards(*list_);
}

// The notice alone changed: the cards stay as they are.
void HighlightedReviewsView::renderNotice()
{
    content_.notice = coordinator_.reviewNotice();
    LibraryPageParts::showOptional(*notice_, content_.notice);
}

void HighlightedReviewsView::render()
{
    content_ = HighlightedReviewsContent::make(coordinator_.reviewHistory(), coordinator_.reviewNotice());
    LibraryPageParts::showOptional(*empty_, content_.emptyText);
    LibraryPageParts::showOptional(*notice_, content_.notice);
    // The cards are handed over with std::move, so cards() reads the made cards back from the list
    // rather than from content_.
    LibraryPageParts::showCards(*list_, coordinator_, std::move(content_.cards), false);
}

} // namespace Corvale
