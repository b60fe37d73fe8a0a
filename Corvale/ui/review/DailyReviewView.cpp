/*
 * Shows either the review result or the empty state, as chosen by DailyReviewContent, which is
 * built from the ReviewLibrary and the run's candidate count; the listed library signals and the
 * count each trigger a full render. Issue cards are built lazily. renderCards removes and reorders
 * existing cards to match the content, and buildCardsNearViewport creates missing ones only while
 * the built list ends within a viewport's height below the visible part. That building is
 * triggered by render, by scrolling and by viewport resizes. A card rebuilt for another archive
 * gets back the page it showed. The next-focus panel closes the list and stays hidden until every
 * card is built.
 */
#include "Corvale/ui/review/DailyReviewView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/LegalTextBlock.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/ScrollStack.h"
#include "Corvale/ui/review/NextFocusPanel.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/review/ReviewProgressPanel.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Corvale {

namespace {

constexpr qreal dailyReviewSummaryLineSpacing = 5;
constexpr qreal dailyReviewNoticeLineSpacing = 4;

// Both pages use this factory, so their titles share one font.
QLabel* dailyReviewTitle(QWidget* parent)
{
    auto* title = new PlainTextLabel(QString(), parent);
    title->setFont(Look::font(Look::TextStyle::largeTitle, QFont::Bold));
    return title;
}

// A one-pixel, full-width line whose colour is set through a style sheet background.
QFrame* dailyReviewDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setStyleSheet(QStringLiteral("background-color: %1;").arg(Look::css(Look::separator())));
    return line;
}

} // namespace

DailyReviewView::DailyReviewView(WorkdaySession& session, const ReviewRun& run, ReviewLibrary& library,
    PracticeSpeechController& practiceSpeech, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , run_(run)
    , library_(library)
    , practiceSpeech_(practiceSpeech)
    , nextFocus_(library, *this)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both pages sit in one layout with equal stretch; render shows exactly one of them.
    result_ = makeResult();
    empty_ = makeEmpty();
    layout->addWidget(result_, 1);
    layout->addWidget(empty_, 1);

    // Each of these library signals leads to the same full render.
    for (const auto signal : { &ReviewLibrary::dailyReviewChanged, &ReviewLibrary::reviewNoticeChanged,
             &ReviewLibrary::reviewSourceLabelChanged, &ReviewLibrary::reviewScreeningLabelChanged,
             &ReviewLibrary::reviewHistoryChanged, &ReviewLibrary::currentReviewArchiveIDChanged,
             &ReviewLibrary::nextFocusTypeChanged }) {
        connect(&library_, signal, this, &DailyReviewView::render);
    }
    connect(&run_, &ReviewRun::reviewCandidateCountChanged, this, &DailyReviewView::render);
    render();
}

DailyReviewView::~DailyReviewView() = default;

QWidget* DailyReviewView::makeResult()
{
    auto* result = new QWidget(this);
    auto* stack = new QVBoxLayout(result);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(resultSpacing);

    auto* header = new QHBoxLayout;
    title_ = dailyReviewTitle(result);
    resultBack_ = new QPushButton(DailyReviewContent::backTitle(), result);
    resultBack_->setAutoDefault(false);
    connect(resultBack_, &QPushButton::clicked, this, &DailyReviewView::continueWorkday);
    // Bottom-aligned, the title's baseline and the buttons' text sit within
    // a few pixels of one baseline.
    header->addWidget(title_, 0, Qt::AlignBottom);
    header->addStretch(1);
    header->addWidget(resultBack_, 0, Qt::AlignBottom);
    // Both pages offer the fresh-session button.
    header->addWidget(new StartFreshSessionButton(session_, result), 0, Qt::AlignBottom);
    stack->addLayout(header);

    summary_ = new LegalTextBlock(QString(), dailyReviewSummaryLineSpacing, false, result);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setTextColor(Look::secondaryText());
    stack->addWidget(summary_);

    resultNotice_ = new LegalTextBlock(QString(), dailyReviewNoticeLineSpacing, false, result);
    resultNotice_->setObjectName(QStringLiteral("notice"));
    resultNotice_->setTextColor(Look::orange());
    stack->addWidget(resultNotice_);

    stack->addWidget(dailyReviewDivider(result));

    // The list's 10-point trailing padding is the scroll stack's clearance
    // before the bar.
    list_ = new QScrollArea(result);
    listLayout_ = ScrollStack::install(*list_, listSpacing, Qt::ScrollBarAlwaysOff);
    // The progress panel is at index 0, so cards start at position 1. The trailing stretch keeps
    // the content at the top and is the item renderNextFocus inserts in front of.
    progressPanel_ = new ReviewProgressPanel({}, 0, false, list_->widget());
    listLayout_->addWidget(progressPanel_);
    listLayout_->addStretch(1);
    // Filtered only to catch viewport resizes.
    list_->viewport()->installEventFilter(this);
    // Scrolling can bring the end of the built list near, so it may build more cards.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &DailyReviewView::buildCardsNearViewport);
    stack->addWidget(list_, 1);
    return result;
}

QWidget* DailyReviewView::makeEmpty()
{
    auto* empty = new QWidget(this);
    auto* stack = new QVBoxLayout(empty);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(emptySpacing);
    emptyTitle_ = dailyReviewTitle(empty);
    stack->addWidget(emptyTitle_);
    emptyExplanation_ = new PlainTextLabel(QString(), empty);
    Look::setForeground(*emptyExplanation_, Look::secondaryText());
    stack->addWidget(emptyExplanation_);
    emptyNotice_ = new PlainTextLabel(QString(), empty);
    emptyNotice_->setObjectName(QStringLiteral("notice"));
    Look::setForeground(*emptyNotice_, Look::orange());
    stack->addWidget(emptyNotice_);
    emptyBack_ = new QPushButton(DailyReviewContent::backTitle(), empty);
    emptyBack_->setAutoDefault(false);
    ButtonLook::prominent(*emptyBack_);
    connect(emptyBack_, &QPushButton::clicked, this, &DailyReviewView::continueWorkday);
    stack->addWidget(emptyBack_, 0, Qt::AlignLeft);
    stack->addWidget(new StartFreshSessionButton(session_, empty), 0, Qt::AlignLeft);
    stack->addStretch(1);
    return empty;
}

std::vector<ReviewIssueCard*> DailyReviewView::cards() const
{
    std::vector<ReviewIssueCard*> built;
    // Iterates in content order, so the cards come back in list order; cards not built yet are
    // skipped.
    for (const DailyReviewContent::Card& card : content_.cards) {
        if (const auto found = cards_.find(card.issue.id); found != cards_.end()) {
            built.push_back(found->second);
        }
    }
    return built;
}

bool DailyReviewView::eventFilter(QObject* watched, QEvent* event)
{
    // A taller viewport can leave room for more cards; the event itself still goes on to the base
    // filter.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        buildCardsNearViewport();
    }
    return QWidget::eventFilter(watched, event);
}

void DailyReviewView::render()
{
    // The content is recomputed from scratch on every render.
    content_ = DailyReviewContent::of(library_, run_.reviewCandidateCount());
    result_->setVisible(!content_.isEmpty);
    empty_->setVisible(content_.isEmpty);
    const QString notice = content_.notice.value_or(QString());
    if (content_.isEmpty) {
        emptyTitle_->setText(content_.title);
        emptyExplanation_->setText(content_.explanation.value_or(QString()));
        emptyNotice_->setText(notice);
        emptyNotice_->setVisible(content_.notice.has_value());
    } else {
        title_->setText(content_.title);
        summary_->setText(content_.summary.value_or(QString()));
        resultNotice_->setText(notice);
        resultNotice_->setVisible(content_.notice.has_value());
    }
    // When the content has no progress panel, the panel keeps its last values.
    if (const auto& panel = content_.progressPanel) {
        progressPanel_->setValues(panel->signals, panel->comparableReviewCount, panel->currentIsComparable);
    }
    // Pruning and reordering come first so building sees the right positions. renderNextFocus runs
    // before building so that the final check in buildCardsNearViewport sets the panel's
    // visibility.
    renderCards();
    renderNextFocus();
    buildCardsNearViewport();
}

void DailyReviewView::renderCards()
{
    // Cards whose issue left the list go; they leave the screen first, so
    // they release their sentences now. A card of another review than the
    // current one is built again for it, on the page it showed.
    for (auto entry = cards_.begin(); entry != cards_.end();) {
        // A card is kept only if its issue is still listed under the same archive. For example, if
        // issue 7 is now listed with archive B but its card shows archive A, the card's page is
        // saved, the card is removed, and it is rebuilt later on that page.
        ReviewIssueCard* card = entry->second;
        const auto listed = std::find_if(content_.cards.begin(), content_.cards.end(),
            [&entry](const DailyReviewContent::Card& listedCard) { return listedCard.issue.id == entry->first; });
        if (listed != content_.cards.end() && listed->archiveID == card->archiveID()) {
            ++entry;
            continue;
        }
        if (listed != content_.cards.end()) {
            carriedPages_[entry->first] = card->page();
        }
        // The card is taken out of the layout and hidden now, while deletion is deferred to the
        // event loop.
        listLayout_->removeWidget(card);
        card->hide();
        card->deleteLater();
        // erase returns the next entry, so the loop does not advance again here.
        entry = cards_.erase(entry);
    }
    // The cards that stay, in the list's order after the progress panel.
    int position = 1;
    for (const DailyReviewContent::Card& card : content_.cards) {
        const auto found = cards_.find(card.issue.id);
        if (found == cards_.end()) {
            continue;
        }
        ReviewIssueCard* view = found->second;
        // A card moves only when its index differs. With content [a,b,c] and only a and c built, a
        // stays at 1 and c moves to 2.
        if (listLayout_->indexOf(view) != position) {
            listLayout_->removeWidget(view);
            listLayout_->insertWidget(position, view);
        }
        // Issue and archive are fixed when a card is built; only these two flags are updated on
        // existing cards.
        view->setAllowsReplacement(card.allowsReplacement);
        view->setProgressLabel(card.progressLabel);
        ++position;
    }
}

void DailyReviewView::buildCardsNearViewport()
{
    if (content_.isEmpty) {
        return;
    }
    // The position counts every listed card, built or not. Continuing the example, a moves
    // position to 2, b is inserted at 2, and c is pushed to 3.
    int position = 1;
    for (const DailyReviewContent::Card& card : content_.cards) {
        if (cards_.find(card.issue.id) == cards_.end()) {
            // Building stops at the first missing card that is not near; later missing cards wait
            // for a scroll or resize.
            if (!nextCardIsNear()) {
                break;
            }
            auto* view = new ReviewIssueCard(library_, practiceSpeech_, card.issue, card.archiveID,
                card.allowsReplacement, card.progressLabel, list_->widget());
            listLayout_->insertWidget(position, view);
            cards_.emplace(card.issue.id, view);
            // A carried page is applied once and then dropped.
            if (const auto carried = carriedPages_.find(card.issue.id); carried != carriedPages_.end()) {
                view->setPage(carried->second);
                carriedPages_.erase(carried);
            }
        }
        ++position;
    }
    if (NextFocusPanel* panel = nextFocus_.panel()) {
        // The panel is shown only when every listed card is built.
        panel->setVisible(cards_.size() == content_.cards.size());
    }
}

bool DailyReviewView::nextCardIsNear() const
{
    const QWidget* listContent = list_->widget();
    const int width = list_->viewport()->width();
    // The list content's height at the viewport's width, using heightForWidth when the content
    // supports it.
    const int builtHeight
        = listContent->hasHeightForWidth() ? listContent->heightForWidth(width) : listContent->sizeHint().height();
    const int viewportHeight = list_->viewport()->height();
    // Within a viewport's height below the visible part.
    return builtHeight < list_->verticalScrollBar()->value() + 2 * viewportHeight;
}

void DailyReviewView::renderNextFocus()
{
    // When show returns a panel, it is inserted just before the trailing stretch, after every
    // card.
    if (NextFocusPanel* made = nextFocus_.show(content_.nextFocus, *listLayout_)) {
        // Hidden until the last card is built: the picker closes the list.
        made->hide();
        listLayout_->insertWidget(listLayout_->count() - 1, made);
    }
}

void DailyReviewView::continueWorkday()
{
    // Leaving the review runs as a shell task that captures only the session pointer.
    startShellTask(this, [session = &session_] { return session->continueWorkdayFromReview(); });
}

} // namespace Corvale
