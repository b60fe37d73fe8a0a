/*
 * Shows one archived review as a scrolling page: fixed parts above a list of issue cards, then a
 * next-focus panel and a saved focus view. Three library signals each call render. render rebuilds
 * content_ from the library, the archive ID and the calendar's current time zone, then updates
 * every part in turn. Cards whose issue is unchanged are kept rather than rebuilt.
 */
#include "Corvale/ui/library/ArchivedReviewView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/ScrollStack.h"
#include "Corvale/ui/library/LibraryPageParts.h"
#include "Corvale/ui/review/NextFocusPanel.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/review/ReviewProgressPanel.h"
#include "Corvale/ui/review/SavedFocusView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace Corvale {

namespace {

void dropArchivedReviewPart(QWidget* widget)
{
    // Hidden at once so it stops showing now. Deletion waits for the event loop.
    widget->hide();
    widget->deleteLater();
}

} // namespace

ArchivedReviewView::ArchivedReviewView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
    Platform::Uuid archiveID, std::function<void()> back, std::function<Platform::LocalCalendar()> calendar,
    QWidget* parent)
    : QScrollArea(parent)
    , library_(library)
    , practiceSpeech_(practiceSpeech)
    , archiveID_(archiveID)
    , backAction_(std::move(back))
    , calendar_(std::move(calendar))
    , nextFocus_(library, *this)
{
    // The stack's content widget is the parent of every part below, and stack_ is its layout.
    stack_ = ScrollStack::install(*this, stackSpacing, Qt::ScrollBarAsNeeded);
    QWidget* stack = widget();

    // content_ has not been filled yet; the first render sets the real title.
    back_ = new QPushButton(content_.backTitle, stack);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setIcon(Icons::icon(content_.backSymbol, Look::primary()));
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, [this] { backAction_(); });
    stack_->addWidget(back_, 0, Qt::AlignLeft);

    notice_ = LibraryPageParts::notice(stack);
    missing_ = LibraryPageParts::secondaryText(QStringLiteral("missingText"), stack);
    heading_ = LibraryPageParts::title(QString(), stack);
    heading_->setObjectName(QStringLiteral("heading"));
    summary_ = LibraryPageParts::secondaryText(QStringLiteral("summary"), stack);
    progressPanel_ = new ReviewProgressPanel({}, 0, false, stack);
    empty_ = LibraryPageParts::secondaryText(QStringLiteral("emptyText"), stack);
    for (QWidget* part :
        std::initializer_list<QWidget*> { notice_, missing_, heading_, summary_, progressPanel_, empty_ }) {
        stack_->addWidget(part);
    }
    cardList_ = new QVBoxLayout;
    cardList_->setSpacing(stackSpacing);
    stack_->addLayout(cardList_);
    // Stands in its place until the page shows a stored focus.
    savedFocus_ = new SavedFocusView(IssueType::answerStructure, stack);
    savedFocus_->setObjectName(QStringLiteral("savedFocusView"));
    // Kept last before the stretch, so renderNextFocus can insert its panel just above it.
    stack_->addWidget(savedFocus_);
    stack_->addStretch(1);

    for (const auto signal : { &ReviewLibrary::reviewHistoryChanged, &ReviewLibrary::reviewNoticeChanged,
             &ReviewLibrary::nextFocusTypeChanged }) {
        // Any of these changes re-renders the whole page from the library.
        connect(&library_, signal, this, &ArchivedReviewView::render);
    }
    render();
}

ArchivedReviewView::~ArchivedReviewView() = default;

std::vector<ReviewIssueCard*> ArchivedReviewView::cards() const
{
    std::vector<ReviewIssueCard*> shown;
    for (int index = 0; index < cardList_->count(); ++index) {
        // Only widget items that are review cards are collected, in layout order.
        if (auto* card = qobject_cast<ReviewIssueCard*>(cardList_->itemAt(index)->widget())) {
            shown.push_back(card);
        }
    }
    return shown;
}

void ArchivedReviewView::render()
{
    // calendar_ is called on every render, so a change of time zone shows at the next render.
    content_ = ArchivedReviewContent::of(library_, archiveID_, calendar_().timeZoneID());
    back_->setText(content_.backTitle);
    LibraryPageParts::showOptional(*notice_, content_.notice);
    LibraryPageParts::showOptional(*missing_, content_.missingText);
    // The heading and summary show only when the archive is found; their text is still set in
    // renderFound.
    heading_->setVisible(content_.isFound);
    summary_->setVisible(content_.isFound);
    renderFound();
    renderCards();
    renderNextFocus();
    renderSavedFocus();
}

void ArchivedReviewView::renderFound()
{
    heading_->setText(content_.heading);
    summary_->setText(content_.summary);
    progressPanel_->setVisible(content_.progressPanel.has_value());
    if (const auto& panel = content_.progressPanel) {
        progressPanel_->setValues(panel->signals, panel->comparableReviewCount, panel->currentIsComparable);
    }
    LibraryPageParts::showOptional(*empty_, content_.emptyText);
}

// Each visible issue's card is placed in turn; the cards of issues no longer
// visible end up below them and go.
void ArchivedReviewView::renderCards()
{
    std::map<Platform::Uuid, ReviewIssueCard*> shown;
    for (ReviewIssueCard* card : cards()) {
        // With two cards of one ID, emplace keeps the first. The other card is never placed, so it
        // sinks below the placed cards and is dropped.
        shown.emplace(card->issue().id, card);
    }
    int position = 0;
    for (const CoachingIssue& issue : content_.cards) {
        // Extracting takes the card out of the map, so a later issue with the same ID gets a new
        // card.
        const auto kept = shown.extract(issue.id);
        ReviewIssueCard* card = kept ? kept.mapped() : nullptr;
        // A card shows the issue it was made with; one changed by review sync
        // is made again, on the page it showed.
        if (card == nullptr || !(card->issue() == issue)) {
            auto* made
                = new ReviewIssueCard(library_, practiceSpeech_, issue, archiveID_, true, std::nullopt, widget());
            if (card != nullptr) {
                // The old card, still in the list, is pushed below the placed cards and dropped at
                // the end.
                made->setPage(card->page());
            }
            card = made;
        }
        // Moves only cards that are out of place. For example, cards [A, B] and issues [B, A] move
        // B to 0, after which A is already at 1.
        if (cardList_->indexOf(card) != position) {
            cardList_->removeWidget(card);
            cardList_->insertWidget(position, card);
        }
        ++position;
    }
    // Hidden first, they release their sentences now.
    while (position < cardList_->count()) {
        // Each removal shifts the next item into position, so the loop ends when only the placed
        // cards remain.
        QWidget* gone = cardList_->itemAt(position)->widget();
        cardList_->removeWidget(gone);
        dropArchivedReviewPart(gone);
    }
}

void ArchivedReviewView::renderNextFocus()
{
    if (NextFocusPanel* made = nextFocus_.show(content_.nextFocus, *stack_)) {
        // A panel returned by show goes just above the saved focus view.
        stack_->insertWidget(stack_->indexOf(savedFocus_), made);
    }
}

void ArchivedReviewView::renderSavedFocus()
{
    if (content_.savedFocus) {
        // Without a stored focus, the view keeps its last type and is only hidden.
        savedFocus_->setFocusType(*content_.savedFocus);
    }
    savedFocus_->setVisible(content_.savedFocus.has_value());
}

} // namespace Corvale
