/*
 * Builds the transcript card once and keeps it in step with WorkdaySession by gathering its change
 * signals into one refresh on the next turn. Each refresh rewrites the count, saved and live lines
 * from the session, reloads the turns into the list model only when something other than the live
 * words changed or the latest transcript is final, swaps the empty text and the list, and asks the
 * scroll policy whether to follow the newest turn. The scroll itself waits one more turn so the
 * list has laid out its new rows.
 */
#include "Corvale/ui/shell/TranscriptTimelineView.h"

#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/LineLimitedLabel.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"

#include "Platform/qt/NextTurn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int timelineCardPadding = 14;
constexpr int timelineCardRadius = 12;
// The platform's faint quaternary fill.
constexpr qreal timelineCardFillOpacity = 0.6;
// The empty text keeps at least this height, with its words vertically centred.
constexpr int emptyTextMinimumHeight = 74;

// Every line of the card starts as an empty plain-text label in its style and colour; refresh or
// the caller sets its words.
QLabel* timelineLabel(Look::TextStyle style, const QColor& color, QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    Look::setTextStyle(*label, style);
    Look::setForeground(*label, color);
    return label;
}

} // namespace

TranscriptTimelineView::TranscriptTimelineView(WorkdaySession& session, QString bottomAnchor, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , bottomAnchor_(std::move(bottomAnchor))
{
    auto* outer = new QVBoxLayout(this);
    // Two points of air above the card.
    outer->setContentsMargins(0, 2, 0, 0);
    auto* card = new CardFrame(NamedColor::quaternary, timelineCardFillOpacity, timelineCardRadius, this);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(timelineCardPadding, timelineCardPadding, timelineCardPadding, timelineCardPadding);
    layout->setSpacing(8);

    layout->addWidget(makeHeader(card));
    auto* privacy = timelineLabel(Look::TextStyle::caption, Look::secondaryText(), card);
    privacy->setText(TranscriptTimeline::privacyLine());
    layout->addWidget(privacy);
    // The saved and live lines are shown or hidden by refresh, depending on whether the session
    // has a value for them.
    saved_ = timelineLabel(Look::TextStyle::caption2, Look::tertiary(), card);
    layout->addWidget(saved_);
    live_ = new LineLimitedLabel(2, card);
    Look::setTextStyle(*live_, Look::TextStyle::caption);
    Look::setForeground(*live_, Look::secondaryText());
    layout->addWidget(live_);

    empty_ = timelineLabel(Look::TextStyle::body, Look::secondaryText(), card);
    empty_->setMinimumHeight(emptyTextMinimumHeight);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(empty_);
    // The list reads the card's own model, which refresh fills.
    list_ = new TranscriptTurnListView(turns_, card);
    // The list takes the height the card is given beyond its lines; without
    // a list, what is to spare stays below the content.
    layout->addWidget(list_, 1);
    layout->addStretch();

    // These four signals mark the turns as possibly changed; latestTranscriptChanged alone does
    // not, so an update that only changes the live words skips re-reading the turns.
    for (const auto signal : { &WorkdaySession::speechTurnCountChanged, &WorkdaySession::lastTranscriptSavedAtChanged,
             &WorkdaySession::isLatestTranscriptFinalChanged, &WorkdaySession::workdayStateChanged }) {
        connect(&session_, signal, this, [this] {
            turnsMayHaveChanged_ = true;
            scheduleRefresh();
        });
    }
    connect(&session_, &WorkdaySession::latestTranscriptChanged, this, &TranscriptTimelineView::scheduleRefresh);
    // Runs at once, not on the next turn, so the card is filled when first shown;
    // turnsMayHaveChanged_ starts true, so the turns are read.
    refresh();
}

QWidget* TranscriptTimelineView::makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = timelineLabel(Look::TextStyle::headline, Look::primary(), header);
    title->setText(TranscriptTimeline::title());
    title->setWordWrap(false);
    count_ = timelineLabel(Look::TextStyle::caption, Look::secondaryText(), header);
    count_->setWordWrap(false);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    return header;
}

// Several announced values change together for one transcript update: the
// turns are read once, after all of them.
void TranscriptTimelineView::scheduleRefresh()
{
    // A refresh is already pending and will read every value then.
    if (refreshScheduled_) {
        return;
    }
    refreshScheduled_ = true;
    Platform::qt::runOnNextTurn(this, [this] { refresh(); });
}

void TranscriptTimelineView::refresh()
{
    // Cleared first, so a signal that arrives during this refresh schedules a fresh one.
    refreshScheduled_ = false;
    count_->setText(TranscriptTimeline::countText(session_.speechTurnCount()));
    // An empty optional both empties and hides the line.
    const auto saved = TranscriptTimeline::savedLine(session_.lastTranscriptSavedAt(), formatter_);
    saved_->setText(saved.value_or(QString()));
    saved_->setVisible(saved.has_value());
    const auto live = TranscriptTimeline::liveLine(session_.latestTranscript(), session_.isLatestTranscriptFinal());
    live_->setFullText(live.value_or(QString()));
    live_->setVisible(live.has_value());

    // Provisional results never change the turns, and the session joins
    // every turn anew on each read: while only the live words change, the
    // list stays as it is.
    if (turnsMayHaveChanged_ || session_.isLatestTranscriptFinal()) {
        // The model compares the new list with the one it holds and makes only the row changes
        // needed.
        turns_.setTurns(session_.currentTranscriptTurns());
    }
    // Reset even when the turns were read only because the transcript was final.
    turnsMayHaveChanged_ = false;
    const bool hasTurns = turns_.rowCount() > 0;
    empty_->setText(TranscriptTimeline::emptyText(session_.workdayState()));
    empty_->setVisible(!hasTurns);
    list_->setVisible(hasTurns);
    // Emitted only on a change, starting from the list not shown.
    if (hasTurns != listShown_) {
        listShown_ = hasTurns;
        Q_EMIT listShownChanged(listShown_);
    }
    // The newest turn's ID goes to the scroll policy, which answers with a request.
    requestScroll(scroll_.update(turns_.lastTurnID()));
}

// On the next turn, once the new rows are laid out.
void TranscriptTimelineView::requestScroll(TranscriptTimeline::Scroll::Request request)
{
    using Request = TranscriptTimeline::Scroll::Request;
    if (request == Request::none) {
        return;
    }
    // Any request other than none and animated scrolls at once, without animation.
    Platform::qt::runOnNextTurn(
        this, [this, animated = request == Request::animated] { list_->scrollToEnd(animated); });
}

} // namespace Corvale
