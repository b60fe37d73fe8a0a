/*
 * One row of the turn selection: a check box, a caption with the turn's number and start time, an
 * elided line of its text, and an edit button. bind copies an IndexedReviewTurn into the row, and
 * render reads its selection and pending-toggle state from the WorkdaySession. The session also
 * calls render whenever its excluded or pending ids change. Until the row is bound, render, the
 * box and the edit button do nothing. Ticking the box hands the change to the session in a shell
 * task, and render later sets the box from the session's state. The row paints its own rounded
 * ground for the selected and pending looks.
 */
#include "Corvale/ui/review/ReviewTurnFastRow.h"

#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/review-ui/ReviewTurnSelectionContent.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/shell/TimeOfDayFormatter.h"
#include "Corvale/ui/kit/ElidedLineLabel.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// The table draws its selection with these corners; the row's own ground
// lies over it.
constexpr qreal turnRowCornerRadius = 5.0;
constexpr int editButtonSide = 34;

} // namespace

ReviewTurnFastRow::ReviewTurnFastRow(WorkdaySession& session, const TimeOfDayFormatter& startTimes,
    std::function<void(const SpeechTurn&)> edit, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , startTimes_(startTimes)
    , editTurn_(std::move(edit))
{
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);

    // No text: its label is hidden.
    checkBox_ = new QCheckBox(this);
    // Tab focus only, so clicking the box does not take keyboard focus.
    checkBox_->setFocusPolicy(Qt::TabFocus);

    texts_ = new QWidget(this);
    // The labels let mouse events pass through to the row itself.
    texts_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* textsLayout = new QVBoxLayout(texts_);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(4);
    meta_ = new QLabel(texts_);
    meta_->setTextFormat(Qt::PlainText);
    Look::setTextStyle(*meta_, Look::TextStyle::caption);
    text_ = new ElidedLineLabel(texts_);
    Look::setTextStyle(*text_, Look::TextStyle::body);
    textsLayout->addWidget(meta_);
    textsLayout->addWidget(text_);

    edit_ = new QToolButton(this);
    edit_->setAutoRaise(true);
    edit_->setFocusPolicy(Qt::TabFocus);
    edit_->setFixedSize(editButtonSide, editButtonSide);
    edit_->setToolTip(ReviewTurnSelectionContent::editToolTip());
    const int symbolSize = Look::symbolSize(Look::font(Look::TextStyle::title3, QFont::DemiBold));
    edit_->setIconSize(QSize(symbolSize, symbolSize));

    layout->addWidget(checkBox_, 0, Qt::AlignVCenter);
    layout->addWidget(texts_, 1, Qt::AlignVCenter);
    layout->addWidget(edit_, 0, Qt::AlignVCenter);

    connect(&session_, &WorkdaySession::excludedTurnIDsChanged, this, &ReviewTurnFastRow::render);
    connect(&session_, &WorkdaySession::pendingReviewToggleIDsChanged, this, &ReviewTurnFastRow::render);
    connect(checkBox_, &QCheckBox::clicked, this, &ReviewTurnFastRow::checkBoxClicked);
    connect(edit_, &QToolButton::clicked, this, [this] {
        // Nothing happens before bind, or when no edit callback was given.
        if (bound_ && editTurn_) {
            editTurn_(row_.turn);
        }
    });
}

void ReviewTurnFastRow::bind(const IndexedReviewTurn& row)
{
    row_ = row;
    bound_ = true;
    meta_->setText(ReviewTurnSelectionContent::metaLine(row.index, startTimes_.format(row.turn.startedAt)));
    text_->setFullText(row.turn.text);
    render();
}

void ReviewTurnFastRow::render()
{
    if (!bound_) {
        return;
    }
    // Selection is read from the session rather than from row_, so the box shows the current state
    // even for a row bound earlier.
    const bool selected = session_.isTurnSelectedForReview(row_.id);
    const bool pending = session_.pendingReviewToggleIDs().contains(row_.id);
    const ReviewTurnRowLook look = ReviewTurnRowLook::of(selected, pending);
    checkBox_->setChecked(selected);
    // Colours and the icon are rebuilt only when the look changes, or on the first call, while the
    // button still has no icon; the check state is set on every call.
    if (look == look_ && !edit_->icon().isNull()) {
        return;
    }
    look_ = look;
    const QColor white(Qt::white);
    QColor dimWhite = white;
    // On the selected ground the caption is white at the selected-meta opacity and the text full
    // white.
    dimWhite.setAlphaF(ReviewTurnRowLook::selectedMetaOpacity);
    Look::setForeground(*meta_, look.whiteText ? dimWhite : Look::secondaryText());
    Look::setForeground(*text_, look.whiteText ? white : Look::primary());
    edit_->setIcon(Icons::icon(ReviewTurnSelectionContent::editSymbol(), look.whiteText ? white : Look::primary()));
    update();
}

void ReviewTurnFastRow::checkBoxClicked(bool checked)
{
    if (!bound_) {
        return;
    }
    WorkdaySession* session = &session_;
    // The session pointer and id are captured by value, so the task never reads the row or
    // whatever it is bound to later.
    const Platform::Uuid id = row_.id;
    startShellTask(this, [session, id, checked] { return session->setTurn(id, checked); });
}

void ReviewTurnFastRow::paintEvent(QPaintEvent*)
{
    // Clear rows paint nothing, leaving the table's own drawing to show.
    if (look_.background == ReviewTurnRowLook::Background::clear) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ground = rect();
    if (look_.background == ReviewTurnRowLook::Background::selection) {
        // Selected rows cover the table's selection with the accent at the same corner radius.
        Look::paintRoundedRect(painter, ground, turnRowCornerRadius, Look::accent());
        return;
    }
    // Staged rows read orange whether the table highlights them or not.
    Look::paintRoundedRect(painter, ground, turnRowCornerRadius, palette().color(QPalette::Window));
    // The orange is translucent at the pending-toggle opacity, so it is laid over the opaque
    // window colour painted just before.
    Look::paintRoundedRect(
        painter, ground, turnRowCornerRadius, Look::color(NamedColor::orange, ReviewTurnRowLook::pendingToggleOpacity));
}

} // namespace Corvale
