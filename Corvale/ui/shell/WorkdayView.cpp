/*
 * Builds the live workday page once in the constructor and from then on only reflects state: each
 * change signal from the session, capture, library or settings runs render, which reads all of
 * them again and sets every line's text and visibility. The controls row is rebuilt only when the
 * set of actions changes, and clicks go to capture's operations through startShellTask. The
 * transcript's end is followed across the list, the page's scroll area and the user's scrolling
 * through pageFollowsTranscript_. The microphone-change alert and the preparing row's model follow
 * the page being shown and hidden.
 */
#include "Corvale/ui/shell/WorkdayView.h"

#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/shell/TranscriptTimeline.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/FittingScrollArea.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/ScrollGutter.h"
#include "Corvale/ui/kit/ScrollStack.h"
#include "Corvale/ui/review/CurrentFocusView.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"
#include "Corvale/ui/shell/MicrophoneChangeAlert.h"
#include "Corvale/ui/shell/ProcessingIndicatorView.h"
#include "Corvale/ui/shell/TranscriptTimelineView.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Between the page's blocks, between the page and the footer, and between the controls row and the
// error banner.
constexpr int workdayElementSpacing = 28;
// Between the status symbol or processing indicator and the status text.
constexpr int workdayStatusSpacing = 9;
// Between the preparing row's activity indicator and its text.
constexpr int workdayPreparingSpacing = 8;
// Between the control buttons, and between the lost-key notice and its dismiss button.
constexpr int workdayControlSpacing = 12;

} // namespace

// The widgets are built before any connection is made, and render runs once at the end, so the
// page shows the present state before the first change signal arrives.
WorkdayView::WorkdayView(WorkdaySession& session, CaptureController& capture, const ReviewLibrary& library,
    const ReviewSettings& settings, PreparingCaptureRow::Sleep sleep, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , capture_(capture)
    , library_(library)
    , settings_(settings)
{
    // The outer column holds the scroll area, the footer and a trailing stretch, in that order.
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(workdayElementSpacing);
    scroll_ = new FittingScrollArea(this);
    pageLayout_ = ScrollStack::install(*scroll_, workdayElementSpacing, Qt::ScrollBarAlwaysOff);
    // Every line of the page is a child of the scroll area's widget, so it all scrolls together
    // above the footer.
    QWidget* page = scroll_->widget();

    auto* title = new PlainTextLabel(WorkdayPage::title(), page);
    Look::setTextStyle(*title, Look::TextStyle::largeTitle, QFont::Bold);
    pageLayout_->addWidget(title);
    addStatusLine(pageLayout_, page);
    microphone_ = new PlainTextLabel(QString(), page);
    Look::setForeground(*microphone_, Look::secondaryText());
    pageLayout_->addWidget(microphone_);
    localSaving_ = new OperationNotice(QString(), true, page);
    pageLayout_->addWidget(localSaving_);
    // The lost-key row starts hidden, and render shows it while the session has a notice.
    addLostKeyRow(pageLayout_, page);
    // The focus panel goes here when there is a focus.
    timeline_ = new TranscriptTimelineView(session_, TranscriptTimeline::bottomAnchor(), page);
    pageLayout_->addWidget(timeline_);
    addPreparingRow(pageLayout_, page);
    // This stretch is the last item of the page column, so itemAt(count - 1) right after it
    // returns it; fitTranscriptToPage later switches its stretch by that pointer.
    pageLayout_->addStretch(1);
    pageSpare_ = pageLayout_->itemAt(pageLayout_->count() - 1);
    outer_->addWidget(scroll_);
    outer_->addWidget(makeFooter());
    // Likewise the outer column's trailing stretch, recorded as outerSpare_.
    outer_->addStretch(1);
    outerSpare_ = outer_->itemAt(outer_->count() - 1);
    // Needs scroll_ and timeline_ to exist, and applies the first fit for whether the list is
    // shown now.
    followTranscript();

    // Made after addPreparingRow, since its visibilityChanged drives setPreparingRowVisible, which
    // touches the row's widgets and fade.
    preparingModel_ = new PreparingCaptureRow(session_, std::move(sleep), this);
    connect(preparingModel_, &PreparingCaptureRow::visibilityChanged, this, &WorkdayView::setPreparingRowVisible);

    // Any of these changes re-renders the whole page; render sets everything from current values,
    // so running it repeatedly is harmless.
    for (const auto signal : { &WorkdaySession::workdayStateChanged, &WorkdaySession::statusTextChanged,
             &WorkdaySession::menuBarSymbolChanged, &WorkdaySession::isPreparingCaptureChanged,
             &WorkdaySession::captureErrorMessageChanged, &WorkdaySession::localSavingUnavailableReasonChanged,
             &WorkdaySession::lostKeyNoticeChanged }) {
        connect(&session_, signal, this, &WorkdayView::render);
    }
    connect(&capture_, &CaptureController::selectedMicrophoneChanged, this, &WorkdayView::render);
    connect(&capture_, &CaptureController::canStartChanged, this, &WorkdayView::render);
    connect(&capture_, &CaptureController::keptAudioTranscriptionChanged, this, &WorkdayView::render);
    connect(&library_, &ReviewLibrary::nextFocusTypeChanged, this, &WorkdayView::render);
    connect(&settings_, &ReviewSettings::transcriptionEngineChanged, this, &WorkdayView::render);
    // Kept apart from render because it can open a window of its own.
    connect(
        &capture_, &CaptureController::pendingMicrophoneChangeNameChanged, this, &WorkdayView::renderMicrophoneAlert);
    render();
}

WorkdayView::~WorkdayView() = default;

// The newest turn stays in sight at any window size: while turns are
// listed the list takes the page's remaining height, and when even its
// least does not fit, the page scrolls along with it to its end.
void WorkdayView::followTranscript()
{
    // Each time the list appears or disappears, the stretches are switched between the list and
    // the spare space.
    connect(timeline_, &TranscriptTimelineView::listShownChanged, this, &WorkdayView::fitTranscriptToPage);
    connect(timeline_->list(), &TranscriptTurnListView::endBroughtIntoView, this, [this] {
        // The list scrolled itself to its end, so the page follows and brings the list's bottom
        // into view as well.
        pageFollowsTranscript_ = true;
        keepTranscriptEndInView();
    });
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Lines that come and go above the list move its end; the page keeps up
    // while the list keeps its own end in view and the user has not
    // scrolled the page away.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        // Both must hold: the page was not scrolled away by the user, and the list still keeps its
        // own end.
        if (pageFollowsTranscript_ && timeline_->list()->keepsEnd()) {
            keepTranscriptEndInView();
        }
    });
    // Only actions taken on the bar itself emit actionTriggered; the setValue scrolls made by
    // ensureVisible do not, so the page's own following does not switch itself off.
    connect(bar, &QScrollBar::actionTriggered, this, [this](int) { pageFollowsTranscript_ = false; });
    // Applies the initial fit, since listShownChanged reports only later changes.
    fitTranscriptToPage(timeline_->showsList());
}

// With turns listed, the page reaches down to the controls and the list
// takes what the page's other lines leave; without, the page keeps its own
// height, the controls right under it and the space to spare below them.
void WorkdayView::fitTranscriptToPage(bool listShown)
{
    // Expanding lets the scroll area grow past its content for the list; Maximum holds it to its
    // content's height.
    scroll_->setSizePolicy(QSizePolicy::Preferred, listShown ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    // Example: with the list shown, the scroll area has stretch 1 and the spare item 0, so all
    // extra height goes to the page and the footer sits at the bottom; without it, the reverse, so
    // the footer sits right under the content.
    outer_->setStretchFactor(scroll_, listShown ? 1 : 0);
    // setStretch takes an index because the spare items are layout items, not widgets, so their
    // positions are looked up each time.
    outer_->setStretch(outer_->indexOf(outerSpare_), listShown ? 0 : 1);
    // Inside the page, the same split: the timeline takes the extra height, or the trailing
    // stretch does.
    pageLayout_->setStretchFactor(timeline_, listShown ? 1 : 0);
    pageLayout_->setStretch(pageLayout_->indexOf(pageSpare_), listShown ? 0 : 1);
}

void WorkdayView::keepTranscriptEndInView()
{
    // With no list there is no end to follow.
    if (!timeline_->showsList()) {
        return;
    }
    const TranscriptTurnListView* list = timeline_->list();
    // The list's bottom-left corner in the page's coordinates; with zero margins, ensureVisible
    // scrolls only until that point reaches the visible area's edge.
    const QPoint end = list->mapTo(scroll_->widget(), QPoint(0, list->height()));
    scroll_->ensureVisible(end.x(), end.y(), 0, 0);
}

// The controls row and the error banner, in line with the scrolling
// content above them, clear of its scroll bar's gutter.
QWidget* WorkdayView::makeFooter()
{
    // A child of the view, not of the scroll page, so it stays below the scroll area and in view.
    auto* footer = new QWidget(this);
    auto* stack = new QVBoxLayout(footer);
    // The right margin matches the width reserved for the scroll area's bar, so the buttons line
    // up with the scrolling content.
    stack->setContentsMargins(0, 0, ScrollGutter::reservedWidth(*scroll_, ScrollStack::barClearance), 0);
    stack->setSpacing(workdayElementSpacing);
    controlsRow_ = new QWidget(footer);
    auto* controls = new QHBoxLayout(controlsRow_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(workdayControlSpacing);
    // The stretch is the first item; buttons are inserted ahead of it, which keeps them
    // left-aligned with the space to spare on the right.
    controls->addStretch(1);
    stack->addWidget(controlsRow_);
    error_ = new OperationNotice(QString(), true, footer);
    stack->addWidget(error_);
    return footer;
}

void WorkdayView::addStatusLine(QVBoxLayout* layout, QWidget* page)
{
    auto* line = new QWidget(page);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(workdayStatusSpacing);
    const QFont font = Look::font(Look::TextStyle::title3);
    // Symbol and indicator share the space before the text; render shows one of them at a time.
    // The symbol is sized from the title3 font so it matches the text.
    statusSymbol_ = Look::symbolLabel(QString(), Look::primary(), Look::symbolSize(font), line);
    indicator_ = new ProcessingIndicatorView(line);
    indicator_->setFont(font);
    statusText_ = Look::textLabel(QString(), font, Look::primary(), line);
    row->addWidget(statusSymbol_, 0, Qt::AlignVCenter);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    row->addWidget(statusText_, 1, Qt::AlignVCenter);
    layout->addWidget(line);
}

void WorkdayView::addLostKeyRow(QVBoxLayout* layout, QWidget* page)
{
    lostKeyRow_ = new QWidget(page);
    auto* row = new QHBoxLayout(lostKeyRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(workdayControlSpacing);
    lostKeyNotice_ = new OperationNotice(QString(), true, lostKeyRow_);
    row->addWidget(lostKeyNotice_, 1);
    lostKeyDismiss_ = new QPushButton(WorkdayPage::lostKeyDismissTitle(), lostKeyRow_);
    lostKeyDismiss_->setAutoDefault(false);
    // The session clears the notice; render then hides the row once lostKeyNotice() is empty.
    connect(lostKeyDismiss_, &QPushButton::clicked, &session_, &WorkdaySession::dismissLostKeyNotice);
    row->addWidget(lostKeyDismiss_, 0, Qt::AlignTop);
    lostKeyRow_->hide();
    layout->addWidget(lostKeyRow_);
}

void WorkdayView::addPreparingRow(QVBoxLayout* layout, QWidget* page)
{
    preparing_ = new QWidget(page);
    auto* row = new QHBoxLayout(preparing_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(workdayPreparingSpacing);
    row->addWidget(new ActivityIndicator(preparing_), 0, Qt::AlignVCenter);
    preparingText_ = new PlainTextLabel(QString(), preparing_);
    row->addWidget(preparingText_, 1, Qt::AlignVCenter);
    Look::setForeground(*preparing_, Look::secondaryText());
    preparingOpacity_ = new QGraphicsOpacityEffect(preparing_);
    // Full opacity by default, so a row shown without the fade is not left transparent.
    preparingOpacity_->setOpacity(1.0);
    preparing_->setGraphicsEffect(preparingOpacity_);
    preparingFade_ = new QPropertyAnimation(preparingOpacity_, "opacity", this);
    preparingFade_->setStartValue(0.0);
    preparingFade_->setEndValue(1.0);
    preparingFade_->setDuration(static_cast<int>(WorkdayPage::preparingRowFadeIn.count()));
    preparingFade_->setEasingCurve(QEasingCurve::InOutQuad);
    // Hidden until the preparing model reports it visible.
    preparing_->hide();
    layout->addWidget(preparing_);
}

void WorkdayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, for example minimizing; only
    // the page itself being shown or hidden counts here.
    if (!event->spontaneous()) {
        preparingModel_->shown();
        // An alert that was withheld while the page was hidden, or withdrawn when it was hidden,
        // is presented now if the change is still pending.
        renderMicrophoneAlert();
    }
}

void WorkdayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        preparingModel_->hidden();
        // The alert is a window of its own and would stay over whatever
        // replaced the page (a sign-in or ownership gate), where confirming
        // would resume capture. Withdrawn unanswered, it comes back with the
        // page while the change is still pending.
        withdrawMicrophoneAlert();
    }
}

void WorkdayView::render()
{
    const WorkdayState state = session_.workdayState();
    const auto status = WorkdayPage::statusLine(
        state, session_.statusText(), session_.menuBarSymbol(), capture_.keptAudioTranscription());
    indicator_->setVisible(status.showsProcessingIndicator);
    // The processing indicator and the symbol are never shown together.
    statusSymbol_->setVisible(!status.showsProcessingIndicator);
    if (!status.showsProcessingIndicator) {
        // The symbol is redrawn at the label's current width.
        Look::setSymbol(*statusSymbol_, status.symbol, Look::primary(), statusSymbol_->width());
    }
    statusText_->setText(status.text);
    microphone_->setText(WorkdayPage::microphoneLine(capture_.selectedMicrophone()));
    const std::optional<QString> localSaving = WorkdayPage::localSavingLine(session_.localSavingUnavailableReason());
    // An absent reason clears the notice's text as well as hiding it, so no stale text is left
    // behind.
    localSaving_->setNotice(localSaving.value_or(QString()), true);
    localSaving_->setVisible(localSaving.has_value());
    const std::optional<QString>& lostKey = session_.lostKeyNotice();
    lostKeyNotice_->setNotice(lostKey.value_or(QString()), true);
    lostKeyRow_->setVisible(lostKey.has_value());
    renderFocus();
    preparingText_->setText(
        WorkdayPage::preparingText(settings_.transcriptionEngine(), capture_.keptAudioTranscription()));
    renderControls();
    const std::optional<QString>& error = session_.captureErrorMessage();
    error_->setNotice(error.value_or(QString()), true);
    error_->setVisible(error.has_value());
}

void WorkdayView::renderFocus()
{
    // The focus panel is created lazily on the first focus and only hidden afterwards, never
    // deleted.
    const std::optional<IssueType>& focus = library_.nextFocusType();
    if (!focus) {
        if (focus_) {
            focus_->hide();
        }
        return;
    }
    if (!focus_) {
        focus_ = new CurrentFocusView(*focus, scroll_->widget());
        // Inserted just above the timeline, where the constructor left room for it.
        pageLayout_->insertWidget(pageLayout_->indexOf(timeline_), focus_);
    }
    focus_->setFocusType(*focus);
    focus_->show();
}

void WorkdayView::renderControls()
{
    auto controls = WorkdayPage::controls(
        session_.workdayState(), session_.isPreparingCapture(), capture_.canStart(), capture_.keptAudioTranscription());
    // Unchanged controls with buttons already built need nothing. Example: [start] becoming
    // [start] with a different enabled flag fails the equality but passes sameButtons below, so
    // only that flag is updated.
    if (controls == controls_ && !controlButtons_.empty()) {
        return;
    }
    // The same buttons in the same state only change their titles and
    // enabling: an open start-over alert stays with its button.
    const bool sameButtons = controls.size() == controls_.size()
        && std::equal(controls.begin(), controls.end(), controls_.begin(),
            [](const auto& now, const auto& before) { return now.action == before.action; });
    // Example: [pause, finish] becoming [resume, finish] differs in an action, so the row is
    // rebuilt.
    if (sameButtons) {
        for (std::size_t index = 0; index < controls.size(); ++index) {
            controlButtons_[index]->setText(controls[index].title);
            controlButtons_[index]->setEnabled(controls[index].enabled);
        }
        controls_ = std::move(controls);
        return;
    }
    for (QAbstractButton* button : controlButtons_) {
        // Hidden at once so they leave the row now; deleteLater defers freeing them to the event
        // loop.
        button->hide();
        button->deleteLater();
    }
    controlButtons_.clear();
    auto* row = static_cast<QHBoxLayout*>(controlsRow_->layout());
    for (const WorkdayPage::Control& control : controls) {
        QAbstractButton* button = makeControl(control, controlsRow_);
        // The index equals the number of buttons placed so far, which keeps them in order and
        // ahead of the stretch.
        row->insertWidget(static_cast<int>(controlButtons_.size()), button);
        controlButtons_.push_back(button);
    }
    controls_ = std::move(controls);
}

QAbstractButton* WorkdayView::makeControl(const WorkdayPage::Control& control, QWidget* parent)
{
    QPushButton* button = nullptr;
    // The start-over button works with the session itself, so it is not routed through start().
    if (control.action == WorkdayPage::Action::startFresh) {
        button = new StartFreshSessionButton(session_, parent);
    } else {
        button = new QPushButton(control.title, parent);
        // The action is captured by value, so each button keeps the action it was made for.
        connect(button, &QPushButton::clicked, this, [this, action = control.action] { start(action); });
    }
    button->setAutoDefault(false);
    button->setEnabled(control.enabled);
    if (control.prominent) {
        ButtonLook::prominent(*button);
    }
    return button;
}

void WorkdayView::start(WorkdayPage::Action action)
{
    // The task lambdas capture the controller rather than the view.
    CaptureController* capture = &capture_;
    switch (action) {
    case WorkdayPage::Action::start:
        startShellTask(this, [capture] { return capture->start(); });
        break;
    case WorkdayPage::Action::pause:
        startShellTask(this, [capture] { return capture->pause(); });
        break;
    case WorkdayPage::Action::resume:
        startShellTask(this, [capture] { return capture->resume(); });
        break;
    case WorkdayPage::Action::finish:
        startShellTask(this, [capture] { return capture->finish(); });
        break;
    case WorkdayPage::Action::giveUpKeptAudio:
        // Called directly, not run as a shell task.
        capture->giveUpKeptAudio();
        break;
    case WorkdayPage::Action::startFresh:
        // Handled by StartFreshSessionButton itself.
        break;
    }
}

MicrophoneChangeAlert* WorkdayView::microphoneAlert() const
{
    return microphoneAlert_;
}

std::vector<QAbstractButton*> WorkdayView::controlButtons() const
{
    return controlButtons_;
}

void WorkdayView::setPreparingRowVisible(bool visible, bool animated)
{
    // Stops any fade in progress, so hiding mid-fade or showing again restarts cleanly instead of
    // letting the old fade finish.
    preparingFade_->stop();
    if (!visible) {
        preparing_->hide();
        return;
    }
    // When animated, the row appears fully transparent and fades to full opacity; otherwise it is
    // shown fully opaque at once.
    preparingOpacity_->setOpacity(animated ? 0.0 : 1.0);
    preparing_->show();
    if (animated) {
        preparingFade_->start();
    }
}

void WorkdayView::renderMicrophoneAlert()
{
    const std::optional<QString>& pending = capture_.pendingMicrophoneChangeName();
    // No change is pending, so any standing alert is withdrawn.
    if (!pending) {
        withdrawMicrophoneAlert();
        return;
    }
    if (microphoneAlert_) {
        // A second pending device updates the standing alert instead of opening another.
        microphoneAlert_->setDeviceName(pending);
        return;
    }
    // Presented once the page is on screen.
    if (!isVisible()) {
        return;
    }
    microphoneAlert_ = new MicrophoneChangeAlert(pending, this);
    // Each answer goes straight to capture.
    connect(microphoneAlert_, &MicrophoneChangeAlert::confirmChosen, this,
        [this] { capture_.confirmMicrophoneChangeAndResume(); });
    connect(microphoneAlert_, &MicrophoneChangeAlert::keepPausedChosen, this,
        [this] { capture_.keepMicrophoneChangePaused(); });
    microphoneAlert_->open();
}

void WorkdayView::withdrawMicrophoneAlert()
{
    if (!microphoneAlert_) {
        return;
    }
    // Hiding or deleting it answers nothing.
    microphoneAlert_->disconnect(this);
    microphoneAlert_->hide();
    microphoneAlert_->deleteLater();
    // Cleared explicitly, so the next renderMicrophoneAlert opens a new alert instead of updating
    // the one being deleted.
    microphoneAlert_ = nullptr;
}

} // namespace Corvale
