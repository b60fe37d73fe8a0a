/*
 * Builds the favourites page once: a lazy card list filling the widget, with the title, notice and
 * empty text as leading widgets above its rows. render makes HighlightedReviewsContent from the
 * library's history and notice, shows its optional texts and hands its cards to
 * LibraryPageParts::showCards. renderNotice refreshes only the notice label. Both run on library
 * signals, and the constructor draws once after connecting them.
 */
#include "Corvale/ui/library/HighlightedReviewsView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/library-ui/HighlightedReviewsContent.h"
#include "Corvale/ui/kit/LazyStackView.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/library/LibraryPageParts.h"

#include <QLabel>

namespace Corvale {

HighlightedReviewsView::HighlightedReviewsView(
    ReviewLibrary& library, PracticeSpeechController& practiceSpeech, QWidget* parent)
    : HighlightedReviewsView(library, practiceSpeech, &Platform::LocalCalendar::current, parent)
{
}

HighlightedReviewsView::HighlightedReviewsView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
    std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , practiceSpeech_(practiceSpeech)
    , calendar_(std::move(calendar))
{
    // The list is made first, since the three labels are added to it as leading widgets.
    list_ = LibraryPageParts::cardList(*this, stackSpacing);

    title_ = LibraryPageParts::title(HighlightedReviewsContent().title, this);
    notice_ = LibraryPageParts::notice(this);
    empty_ = LibraryPageParts::secondaryText(QStringLiteral("emptyText"), this);
    for (QWidget* part : std::initializer_list<QWidget*> { title_, notice_, empty_ }) {
        list_->addLeadingWidget(part);
    }

    // A history change redraws everything, the notice included.
    connect(&library_, &ReviewLibrary::reviewHistoryChanged, this, &HighlightedReviewsView::render);
    connect(&library_, &ReviewLibrary::reviewNoticeChanged, this, &HighlightedReviewsView::renderNotice);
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
    LibraryPageParts::showOptional(*notice_, library_.reviewNotice());
}

void HighlightedReviewsView::render()
{
    HighlightedReviewsContent content
        = HighlightedReviewsContent::make(library_.reviewHistory(), library_.reviewNotice());
    LibraryPageParts::showOptional(*empty_, content.emptyText);
    LibraryPageParts::showOptional(*notice_, content.notice);
    // The calendar is asked at each drawing, so a new zone reaches the dates at the next history
    // change; cards here get allowsReplacement false.
    LibraryPageParts::showCards(
        *list_, library_, practiceSpeech_, std::move(content.cards), calendar_().timeZoneID(), false);
}

} // namespace Corvale
