/*
 * Builds the turn-selection page from the session's state and sends each user action back to the
 * session, or to the review run, as a shell task. The constructor adds header, list and footer,
 * then connects four session signals to scheduleRefresh, which merges them into one refresh per
 * turn of the event loop. refresh rebuilds the list description through list() and recounts the
 * included turns for the count line and the submit title. A row's edit button opens at most one
 * correction sheet, and its save reaches the session as a correction of that turn.
 */
#include "Corvale/ui/review/ReviewTurnSelectionView.h"

#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/review-ui/IndexedReviewTurn.h"
#include "Corvale/review-ui/ReviewTurnSelectionContent.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/review/ReviewTurnFastRow.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"
#include "FastList/FastListView.h"
#include "FastList/HostingCellView.h"
#include "Platform/qt/NextTurn.h"

#include <QFrame>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Corvale {

ReviewTurnSelectionView::ReviewTurnSelectionView(WorkdaySession& session, ReviewRun& run, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , run_(run)
{
    // The layout must exist before addHeader, addList and addFooter run, since each of them
    // reaches it through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    addHeader();
    addList();
    addFooter();

    // What the page shows; the rows follow the inclusion and the staged
    // toggles themselves.
    for (const auto signal : { &WorkdaySession::turnsForReviewChanged, &WorkdaySession::excludedTurnIDsChanged,
             &WorkdaySession::reviewTurnListRevisionChanged, &WorkdaySession::reviewSelectionNoticeChanged }) {
        // Each signal only schedules, so a burst of changes in one turn of the event loop costs a
        // single rebuild of the list.
        connect(&session_, signal, this, &ReviewTurnSelectionView::scheduleRefresh);
    }
    // Run directly rather than scheduled, so the list and the labels already hold the session's
    // state when the constructor returns.
    refresh();
}

ReviewTurnSelectionView::~ReviewTurnSelectionView() = default;

fastlist::KeyHandlingTableView& ReviewTurnSelectionView::table() const
{
    return list_->tableView();
}

ReviewTurnFastRow* ReviewTurnSelectionView::rowView(int row) const
{
    const fastlist::HostingCellView* cell = list_->tableView().cellForRow(row);
    // A cell that exists but is hidden counts as out of view, the same as a missing cell.
    if (cell == nullptr || !cell->isVisible()) {
        return nullptr;
    }
    // qobject_cast gives null if the hosted widget is not a ReviewTurnFastRow.
    return qobject_cast<ReviewTurnFastRow*>(cell->hosting());
}

void ReviewTurnSelectionView::addHeader()
{
    auto* title = new PlainTextLabel(ReviewTurnSelectionContent::title(), this);
    Look::setTextStyle(*title, Look::TextStyle::largeTitle, QFont::Bold);
    auto* subtitle = new PlainTextLabel(ReviewTurnSelectionContent::subtitle(), this);
    Look::setForeground(*subtitle, Look::secondaryText());
    // Starts empty; refresh sets its text and shows it only while the session has a notice.
    notice_ = new PlainTextLabel(QString(), this);
    Look::setTextStyle(*notice_, Look::TextStyle::callout);
    Look::setForeground(*notice_, Look::orange());
    layout()->addWidget(title);
    layout()->addWidget(subtitle);
    layout()->addWidget(notice_);
}

void ReviewTurnSelectionView::addList()
{
    list_ = new fastlist::FastListView<IndexedReviewTurn>(list(), this);
    // Stretch factor 1 gives the list all the height that the header and the footer leave over.
    static_cast<QVBoxLayout*>(layout())->addWidget(list_, 1);
}

void ReviewTurnSelectionView::addFooter()
{
    // The task closures capture the session's address, not the page, so they refer to the session
    // itself.
    WorkdaySession* session = &session_;
    auto* footer = new QVBoxLayout;
    footer->setSpacing(9);

    auto* selectionRow = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    Look::setForeground(*count_, Look::secondaryText());
    selectAll_ = new QPushButton(ReviewTurnSelectionContent::selectAllTitle(), this);
    clearSelection_ = new QPushButton(ReviewTurnSelectionContent::clearSelectionTitle(), this);
    selectionRow->addWidget(count_);
    selectionRow->addStretch(1);
    selectionRow->addWidget(selectAll_);
    selectionRow->addWidget(clearSelection_);
    footer->addLayout(selectionRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Look::setForeground(*divider, Look::separator());
    footer->addWidget(divider);

    auto* actionRow = new QHBoxLayout;
    back_ = new QPushButton(ReviewTurnSelectionContent::backTitle(), this);
    startFresh_ = new StartFreshSessionButton(session_, this);
    submit_ = new QPushButton(this);
    ButtonLook::prominent(*submit_, Look::accent());
    actionRow->addWidget(back_);
    actionRow->addStretch(1);
    actionRow->addWidget(startFresh_);
    actionRow->addWidget(submit_);
    footer->addLayout(actionRow);
    static_cast<QVBoxLayout*>(layout())->addLayout(footer);

    connect(selectAll_, &QPushButton::clicked, this,
        [this, session] { startShellTask(this, [session] { return session->selectAllTurnsForReview(); }); });
    connect(clearSelection_, &QPushButton::clicked, this,
        [this, session] { startShellTask(this, [session] { return session->replaceTurnsSelectedForReview({}); }); });
    connect(back_, &QPushButton::clicked, this,
        [this, session] { startShellTask(this, [session] { return session->returnFromReviewSelection(); }); });
    // Submitting calls the run directly, not through a shell task.
    connect(submit_, &QPushButton::clicked, this, [this] { run_.beginSelectedTurnsReview(); });
}

ReviewTurnSelectionView::TurnList ReviewTurnSelectionView::list()
{
    WorkdaySession* session = &session_;
    // Reads the included turns; a new table selection from a click or drag
    // is staged as it is: every turn in it flips at the mouse-up.
    fastlist::Binding<TurnList::IDSet> included(
        [session] {
            // The session's std::set is copied into the list's own ID set type on every read.
            const std::set<Platform::Uuid> ids = session->selectedTurnIDsForReview();
            return TurnList::IDSet(ids.begin(), ids.end());
        },
        [this, session](const TurnList::IDSet& ids) {
            // The table's whole new selection is staged in one call, and the next refresh sets the
            // table's highlight back to the included turns.
            std::set<Platform::Uuid> staged(ids.begin(), ids.end());
            startShellTask(this, [session, staged] { return session->stageTurnsForReviewToggle(staged); });
        });
    fastlist::RowContent<IndexedReviewTurn> rows {
        .make = [this, session]() -> std::unique_ptr<QWidget> {
            // Every row gets the same session, the page's formatter and an edit callback that
            // leads back to edit().
            return std::make_unique<ReviewTurnFastRow>(
                *session, startTimes_, [this](const SpeechTurn& turn) { edit(turn); });
        },
        .bind = [](QWidget& row, const IndexedReviewTurn& item) { static_cast<ReviewTurnFastRow&>(row).bind(item); },
    };
    // The description is rebuilt on each refresh from the current turns, with the session's list
    // revision as the reload ID.
    return TurnList(IndexedReviewTurn::enumerated(session_.turnsForReview()), std::move(included), std::move(rows))
        .rowHeight(ReviewTurnFastRow::rowHeight)
        .reloadID(session_.reviewTurnListRevision())
        .selectionByPointerOnly();
}

void ReviewTurnSelectionView::scheduleRefresh()
{
    // A refresh is already queued for this turn of the event loop, so a second one would redo the
    // same work.
    if (refreshScheduled_) {
        return;
    }
    refreshScheduled_ = true;
    // The page is the context, so the queued call does not run once the page is destroyed.
    Platform::qt::runOnNextTurn(this, [this] { refresh(); });
}

void ReviewTurnSelectionView::refresh()
{
    // Cleared before the work, so a session change raised during the refresh schedules a new one
    // instead of being lost.
    refreshScheduled_ = false;
    list_->updateList(list());

    const std::optional<QString>& notice = session_.reviewSelectionNotice();
    notice_->setText(notice.value_or(QString()));
    // Visibility follows whether a notice exists at all, so a notice with an empty string still
    // shows the label.
    notice_->setVisible(notice.has_value());

    const std::vector<SpeechTurn>& turns = session_.turnsForReview();
    // For example, five turns with three of them selected give countLine(3, 5) and a submit title
    // for 3.
    const auto included = std::count_if(turns.begin(), turns.end(),
        [this](const SpeechTurn& turn) { return session_.isTurnSelectedForReview(turn.id); });
    count_->setText(ReviewTurnSelectionContent::countLine(included, static_cast<std::int64_t>(turns.size())));
    submit_->setText(ReviewTurnSelectionContent::submitTitle(included));
}

// The sheet is a window of its own: left open, it would keep showing the
// turn's text over a sign-in or ownership gate that replaced the page. It
// goes unsaved, as on any dismissal.
void ReviewTurnSelectionView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a hide the program caused closes the sheet; a hide from the window system, such as
    // minimising, leaves it open.
    if (TranscriptCorrectionSheet* open = correctionSheet_.shown(); open && !event->spontaneous()) {
        open->reject();
    }
}

void ReviewTurnSelectionView::edit(const SpeechTurn& turn)
{
    // A second edit while a sheet is open brings that sheet forward and ignores the newly
    // requested turn.
    if (TranscriptCorrectionSheet* open = correctionSheet_.shown()) {
        open->raise();
        open->activateWindow();
        return;
    }
    editingTurn_ = turn;
    WorkdaySession* session = &session_;
    correctionSheet_.present([this, session, turn] {
        // Only the ID is captured for the save, so the correction targets the turn by its ID.
        const Platform::Uuid id = turn.id;
        auto* sheet = new TranscriptCorrectionSheet(
            turn, turn.text,
            [this, session, id](const QString& text) {
                startShellTask(this, [session, id, text] { return session->correctTurn(id, text); });
            },
            this);
        // finished fires on both save and cancel, so editingTurn_ is cleared however the sheet
        // closes.
        connect(sheet, &QDialog::finished, this, [this] { editingTurn_.reset(); });
        return sheet;
    });
}

} // namespace Corvale
