/*
 * Builds a card made of a title with a spinner, a message, and an action row holding a continue
 * button and a menu with stop and resubmit. What shows is taken from a ReviewRecoveryCardContent
 * computed from the current BackendMainReviewModel and the clock. followModel rebinds to whichever
 * model ReviewOutcomes holds each time it announces a change. Every model signal, and a timer
 * while the actions show, redraws the card. Inspection runs as a KeyedTask keyed by the model
 * pointer: it starts when the view is shown with something drawn, is rekeyed when the model
 * changes, and stops on hide.
 */
#include "Corvale/ui/review/BackendReviewRecoveryView.h"

#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Between the card and the page content under it.
constexpr int recoveryCardGapBelow = 20;

} // namespace

// The inspection lambda ignores both the key and the token and always asks outcomes for its
// current journal; failures go to recordShellTaskFailure.
BackendReviewRecoveryView::BackendReviewRecoveryView(
    ReviewOutcomes& outcomes, const Platform::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , outcomes_(outcomes)
    , clock_(clock)
    , inspection_(
          this,
          [outcomes = &outcomes](
              const BackendMainReviewModel*, Platform::CancellationToken) { return outcomes->inspectBackendReview(); },
          recordShellTaskFailure)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rows_);
    // The gap sits inside rows_ as its bottom margin, so hiding rows_ also removes the gap.
    rows->setContentsMargins(0, 0, 0, recoveryCardGapBelow);
    rows->setSpacing(10);
    outer->addWidget(rows_);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_ = new PlainTextLabel(QString(), rows_);
    // The title stays on one line so the spinner sits right after it.
    title_->setWordWrap(false);
    Look::setTextStyle(*title_, Look::TextStyle::headline);
    spinner_ = new ActivityIndicator(rows_);
    titleRow->addWidget(title_, 0, Qt::AlignVCenter);
    titleRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    rows->addLayout(titleRow);

    message_ = new PlainTextLabel(QString(), rows_);
    Look::setTextStyle(*message_, Look::TextStyle::callout);
    Look::setForeground(*message_, Look::secondaryText());
    rows->addWidget(message_);

    actions_ = new QWidget(rows_);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    continue_ = new QPushButton(ReviewRecoveryCardContent::continueTitle(), actions_);
    continue_->setAutoDefault(false);
    ButtonLook::prominent(*continue_);
    more_ = new QPushButton(ReviewRecoveryCardContent::moreActionsTitle(), actions_);
    more_->setAutoDefault(false);
    // The menu is a child of more_ and is deleted with it.
    menu_ = new QMenu(more_);
    stop_ = menu_->addAction(ReviewRecoveryCardContent::stopTitle());
    resubmit_ = menu_->addAction(ReviewRecoveryCardContent::resubmitTitle());
    more_->setMenu(menu_);
    actionRow->addWidget(continue_, 0, Qt::AlignVCenter);
    actionRow->addWidget(more_, 0, Qt::AlignVCenter);
    actionRow->addStretch(1);
    rows->addWidget(actions_);

    refresh_ = new QTimer(this);
    // Created stopped; render starts and stops it.
    refresh_->setInterval(ReviewRecoveryCardContent::refreshInterval);
    connect(refresh_, &QTimer::timeout, this, &BackendReviewRecoveryView::tick);

    using Choice = ReviewRecoveryCardContent::Choice;
    connect(continue_, &QPushButton::clicked, this, [this] { choose(Choice::continueReview); });
    connect(stop_, &QAction::triggered, this, [this] { choose(Choice::stop); });
    connect(resubmit_, &QAction::triggered, this, &BackendReviewRecoveryView::askToResubmit);
    connect(&outcomes_, &ReviewOutcomes::backendReviewChanged, this, &BackendReviewRecoveryView::followModel);
    followModel();
}

void BackendReviewRecoveryView::followModel()
{
    // Connections to the previous model are dropped first, otherwise a replaced model could still
    // trigger redraws; std::as_const keeps the list from detaching while it is iterated.
    for (const QMetaObject::Connection& connection : std::as_const(modelConnections_)) {
        disconnect(connection);
    }
    modelConnections_.clear();
    // model_ is a QPointer, so if this model is destroyed it reads null and render falls back to
    // the empty content.
    model_ = &outcomes_.backendReview();
    // Every model signal leads to the same full redraw.
    const auto redraw = [this] { render(); };
    modelConnections_ << connect(model_, &BackendMainReviewModel::journalChanged, this, redraw)
                      << connect(model_, &BackendMainReviewModel::busyChanged, this, redraw)
                      << connect(model_, &BackendMainReviewModel::messageChanged, this, redraw)
                      << connect(model_, &BackendMainReviewModel::retryAfterChanged, this, redraw);
    render();
    // Runs after render so that content_.drawn reflects the new model.
    updateInspection();
}

void BackendReviewRecoveryView::render()
{
    // With no model, the card takes default-constructed content.
    content_ = model_ ? ReviewRecoveryCardContent::of(ReviewRecoveryCardContent::State::of(*model_), clock_.now())
                      : ReviewRecoveryCardContent {};
    rows_->setVisible(content_.hasRows);
    title_->setText(content_.title);
    spinner_->setVisible(content_.showsProgress);
    message_->setText(content_.message);
    actions_->setVisible(content_.showsActions);
    actions_->setEnabled(content_.actionsEnabled);
    more_->setVisible(content_.offersMenu);
    stop_->setVisible(content_.offersStop);
    resubmit_->setVisible(content_.offersRetry);
    // The timer runs only while the actions show. It is started only when inactive, because
    // QTimer::start on a running timer would restart its interval on every redraw.
    if (!content_.showsActions) {
        refresh_->stop();
    } else if (!refresh_->isActive()) {
        refresh_->start();
    }
}

void BackendReviewRecoveryView::tick()
{
    render();
}

void BackendReviewRecoveryView::updateInspection()
{
    // If the view is hidden or nothing is drawn, inspection stops; if it is already running, it
    // moves to the new key; otherwise it starts.
    if (!isVisible() || !content_.drawn) {
        inspection_.hidden();
    } else if (inspection_.isShown()) {
        inspection_.keyChanged(model_.data());
    } else {
        inspection_.shown(model_.data());
    }
}

void BackendReviewRecoveryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // only explicit shows start inspection again.
    if (!event->spontaneous()) {
        updateInspection();
    }
}

void BackendReviewRecoveryView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The mirror of showEvent: only an explicit hide stops inspection.
    if (!event->spontaneous()) {
        inspection_.hidden();
    }
}

void BackendReviewRecoveryView::choose(ReviewRecoveryCardContent::Choice choice)
{
    // actionFor may give no action for a choice, and then nothing is sent.
    if (const std::optional<BackendMainReviewModel::Action> action = ReviewRecoveryCardContent::actionFor(choice)) {
        outcomes_.resumeBackendReview(*action);
    }
}

QMessageBox* BackendReviewRecoveryView::confirmation() const
{
    // Returns the box only while it is visible; after WA_DeleteOnClose deletes it, the QPointer
    // reads null.
    return confirmation_ && confirmation_->isVisible() ? confirmation_.data() : nullptr;
}

void BackendReviewRecoveryView::askToResubmit()
{
    // A second request while the question is open is ignored instead of opening another box.
    if (confirmation()) {
        return;
    }
    confirmation_ = new QMessageBox(this);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal blocks only the card's own window, and open() below returns at once; the answer
    // arrives through buttonClicked.
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setIcon(QMessageBox::Question);
    confirmation_->setWindowTitle(ReviewRecoveryCardContent::confirmationTitle());
    confirmation_->setText(ReviewRecoveryCardContent::confirmationTitle());
    confirmation_->setInformativeText(ReviewRecoveryCardContent::confirmationMessage());
    confirmation_->setTextFormat(Qt::PlainText);
    QPushButton* confirm = confirmation_->addButton(ReviewRecoveryCardContent::confirmTitle(), QMessageBox::AcceptRole);
    QPushButton* cancel = confirmation_->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Cancel is the default button, so pressing Return does not resubmit.
    confirmation_->setDefaultButton(cancel);
    // Escape and the window's close button answer with "取消": nothing is sent.
    confirmation_->setEscapeButton(cancel);
    // Chinese text has no spaces to wrap at: without a width of its own the
    // box wraps the message after a few characters.
    if (auto* grid = qobject_cast<QGridLayout*>(confirmation_->layout())) {
        // A 360-pixel empty item in a new row spanning every column sets the box's minimum width.
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
            grid->columnCount());
    }
    // Only the captured confirm button sends the resubmission; cancel, Escape and closing the box
    // send nothing.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm) {
            choose(ReviewRecoveryCardContent::Choice::confirmResubmit);
        }
    });
    confirmation_->open();
}

} // namespace Corvale
