/*
 * Shows one archived review from the coordinator as a scrolling page: a back button, optional
 * notice and missing text, a heading, a summary, a progress panel, empty text, issue cards, a
 * next-focus panel and the saved focus view, stacked in one vertical layout. The constructor
 * builds the fixed parts once, connects three coordinator signals to render(), and renders once.
 * Each render recomputes ArchivedReviewContent and updates every part from it. Cards are kept by
 * issue id between renders and made again only when their issue changed, while the next-focus
 * panel is rebuilt only when its options change.
 */
#include "Corvale/ui/ArchivedReviewView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/Icons.h"
#include "Corvale/ui/Look.h"
#include "Corvale/ui/NextFocusPanel.h"
#include "Corvale/ui/PlainTextLabel.h"
#include "Corvale/ui/ReviewIssueCard.h"
#include "Corvale/ui/ReviewProgressPanel.h"
#include "Corvale/ui/SavedFocusView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Corvale {

namespace {

// Each label starts empty; render() sets its text and visibility.
QLabel* archivedReviewText(const QString& objectName, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    label->setObjectName(objectName);
    label->setFont(font);
    Look::setForeground(*label, color);
    return label;
}

// Hiding takes the part off the page at once, while deleteLater leaves the actual deletion to the
// event loop.
void dropArchivedReviewPart(QWidget* widget)
{
    widget->hide();
    widget->deleteLater();
}

} // namespace

ArchivedReviewView::ArchivedReviewView(AppCoordinator& coordinator, Platform::Uuid archiveID,
    std::function<void()> back, std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QScrollArea(parent), coordinator_(coordinator), archiveID_(archiveID), backAction_(std::move(back)),
      calendar_(std::move(calendar))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* stack = new QWidget(this);
    stack->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(stack);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(stackSpacing);

    // content_ is still default-constructed here, so the title and symbol are its defaults;
    // render() replaces the title.
    back_ = new QPushButton(content_.backTitle, stack);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setIcon(Icons::icon(content_.backSymbol, Look::primary()));
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, [this] { backAction_(); });
    stack_->addWidget(back_, 0, Qt::AlignLeft);

    const QFont body = Look::font(Look::TextStyle::body);
    const QColor secondary = Look::secondaryText();
    notice_ = archivedReviewText(QStringLiteral("notice"), body, Look::orange(), stack);
    missing_ = archivedReviewText(QStringLiteral("missingText"), body, secondary, stack);
    heading_ = archivedReviewText(
        QStringLiteral("heading"), Look::font(Look::TextStyle::largeTitle, QFont::Bold), Look::primary(), stack);
    summary_ = archivedReviewText(QStringLiteral("summary"), body, secondary, stack);
    // Starts with no signals and zero comparable reviews; renderFound() sets the real values once
    // content has a progress panel.
    progressPanel_ = new ReviewProgressPanel({}, 0, false, stack);
    empty_ = archivedReviewText(QStringLiteral("emptyText"), body, secondary, stack);
    // The order of adding is the order on the page, with the card list, saved focus and stretch
    // following.
    for (QWidget* part : std::initializer_list<QWidget*> {
             notice_, missing_, heading_, summary_, progressPanel_, empty_ }) {
        stack_->addWidget(part);
    }
    // Cards get a layout of their own, so renderCards() can use indices in it as card positions
    // without counting the fixed parts.
    cardList_ = new QVBoxLayout;
    cardList_->setSpacing(stackSpacing);
    stack_->addLayout(cardList_);
    // Stands in its place until the page shows a stored focus.
    savedFocus_ = new SavedFocusView(IssueType::answerStructure, stack);
    savedFocus_->setObjectName(QStringLiteral("savedFocusView"));
    stack_->addWidget(savedFocus_);
    stack_->addStretch(1);
    setWidget(stack);

    // Any of these coordinator changes re-renders the whole page; the call below fills the page
    // before it is first shown.
    for (const auto signal : { &AppCoordinator::reviewHistoryChanged, &AppCoordinator::reviewNoticeChanged,
             &AppCoordinator::nextFocusTypeChanged }) {
        connect(&coordinator_, signal, this, &ArchivedReviewView::render);
    }
    render();
}

ArchivedReviewView::~ArchivedReviewView() = default;

std::vector<ReviewIssueCard*> ArchivedReviewView::cards() const
{
    std::vector<ReviewIssueCard*> shown;
    for (int index = 0; index < cardList_->count(); ++index) {
        // Items that hold no card give null from qobject_cast and are skipped; the rest come in
        // page order.
        if (auto* card = qobject_cast<ReviewIssueCard*>(cardList_->itemAt(index)->widget())) {
            shown.push_back(card);
        }
    }
    return shown;
}

void ArchivedReviewView::render()
{
    // The time zone is read from calendar_ on each render, so a changed calendar shows at the next
    // render.
    content_ = ArchivedReviewContent::of(coordinator_, archiveID_, calendar_().timeZoneID());
    back_->setText(content_.backTitle);
    notice_->setText(content_.notice.value_or(QString()));
    notice_->setVisible(content_.notice.has_value());
    missing_->setText(content_.missingText.value_or(QString()));
    missing_->setVisible(content_.missingText.has_value());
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
    // setValues runs only when the values differ from the last ones shown; shownProgress_ keeps
    // them while the panel is hidden, so a panel returning with equal values is not set again.
    if (content_.progressPanel && content_.progressPanel != shownProgress_) {
        shownProgress_ = content_.progressPanel;
        progressPanel_->setValues(
            shownProgress_->signals, shownProgress_->comparableReviewCount, shownProgress_->currentIsComparable);
    }
    empty_->setText(content_.emptyText.value_or(QString()));
    empty_->setVisible(content_.emptyText.has_value());
}

void ArchivedReviewView::renderCards()
{
    // kept collects this render's cards by issue id; whatever is left in cards_ after the loop
    // belongs to issues no longer listed.
    std::map<Platform::Uuid, ReviewIssueCard*> kept;
    int position = 0;
    for (const CoachingIssue& issue : content_.cards) {
        // Of issues sharing an id, only the first gets a card.
        if (kept.find(issue.id) != kept.end()) {
            continue;
        }
        ReviewIssueCard* card = nullptr;
        if (const auto found = cards_.find(issue.id); found != cards_.end()) {
            card = found->second;
            // Taken out of cards_, so the clean-up loop below does not drop a card still in use.
            cards_.erase(found);
            // A card shows the issue it was made with; one changed by review
            // sync is made again, on the page it showed.
            if (!(card->issue() == issue)) {
                const int page = card->page();
                cardList_->removeWidget(card);
                dropArchivedReviewPart(card);
                card = new ReviewIssueCard(coordinator_, issue, archiveID_, true, std::nullopt, widget());
                card->setPage(page);
            }
        } else {
            card = new ReviewIssueCard(coordinator_, issue, archiveID_, true, std::nullopt, widget());
        }
        // A new card has index -1, so it is always inserted. For layout [A, B] and issues [B, A],
        // B moves from 1 to 0, giving [B, A], and A is then already at 1.
        if (cardList_->indexOf(card) != position) {
            cardList_->removeWidget(card);
            cardList_->insertWidget(position, card);
        }
        kept.emplace(issue.id, card);
        ++position;
    }
    // Cards whose issue left the list go; hidden first, they release their
    // sentences now.
    for (const auto& [issueID, gone] : cards_) {
        cardList_->removeWidget(gone);
        dropArchivedReviewPart(gone);
    }
    // cards_ now holds exactly the cards on the page.
    cards_ = std::move(kept);
}

void ArchivedReviewView::renderNextFocus()
{
    // Clearing the options makes the next panel that content asks for be built fresh.
    if (!content_.nextFocus) {
        if (nextFocus_ != nullptr) {
            stack_->removeWidget(nextFocus_);
            dropArchivedReviewPart(nextFocus_);
            nextFocus_ = nullptr;
            nextFocusOptions_.clear();
        }
        return;
    }
    // Same options: the panel stays and only its selection follows the content.
    if (nextFocus_ != nullptr && nextFocusOptions_ == content_.nextFocus->options) {
        nextFocus_->setSelected(content_.nextFocus->selected);
        return;
    }
    if (nextFocus_ != nullptr) {
        stack_->removeWidget(nextFocus_);
        dropArchivedReviewPart(nextFocus_);
    }
    nextFocusOptions_ = content_.nextFocus->options;
    // A choice only asks the coordinator to set the focus; the panel's selection is updated by a
    // later render, such as one after nextFocusTypeChanged.
    nextFocus_ = new NextFocusPanel(
        nextFocusOptions_, content_.nextFocus->selected,
        [this](IssueType type) {
            startShellTask(this, [coordinator = &coordinator_, type] { return coordinator->setNextFocus(type); });
        },
        widget());
    nextFocus_->setObjectName(QStringLiteral("nextFocusPanel"));
    // Placed directly above the saved focus view, below the cards.
    stack_->insertWidget(stack_->indexOf(savedFocus_), nextFocus_);
}

void ArchivedReviewView::renderSavedFocus()
{
    // Without a saved focus the view keeps its last type, only hidden.
    if (content_.savedFocus) {
        savedFocus_->setFocusType(*content_.savedFocus);
    }
    savedFocus_->setVisible(content_.savedFocus.has_value());
}

} // namespace Corvale
