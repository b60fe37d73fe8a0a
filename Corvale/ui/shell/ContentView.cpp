/*
 * Shows the main window's content as one of four stacked gates chosen by ContentViewModel: the
 * sign-in check, the sign-in gate, the local-data ownership gate or the main interface. Each
 * change in the model selects the gate again and renders the two questions the model may ask:
 * recovering a pending session and replacing the current one. Their boxes are created on demand
 * and dismissed when the model withdraws the question. Application state changes and
 * non-spontaneous shows and hides go to the model, while the cloud consent sheet follows its own
 * flag in the review settings.
 */
#include "Corvale/ui/shell/ContentView.h"

#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/shell/ContentViewModel.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/account/LocalDataOwnershipGateView.h"
#include "Corvale/ui/account/SignInCheckView.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/shell/MainInterface.h"
#include "Corvale/ui/shell/RecoveryAlertView.h"
#include "Corvale/ui/shell/SessionReplacementQuestionView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStackedLayout>

namespace Corvale {

namespace {

// The account page as the sign-in gate stands at most 620 wide, centred, 28
// in from the edges; it takes the window's height and scrolls within it.
QWidget* signInGate(const ContentViewServices& services, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(28, 28, 28, 28);
    auto* gate = new BackendAccountView(AccountScreenModels::of(services), true, frame);
    gate->setMaximumWidth(BackendAccountView::maximumColumnWidth);
    layout->addWidget(gate, 0, Qt::AlignHCenter);
    return frame;
}

// Takes a sheet or alert off the screen for good.
template <typename Dialog> void dismiss(QPointer<Dialog>& dialog)
{
    // Hidden at once but deleted later, so a box whose own signal is still running is not
    // destroyed during it; clearing the pointer lets the next render create a new box.
    if (dialog) {
        dialog->hide();
        dialog->deleteLater();
        dialog = nullptr;
    }
}

} // namespace

ContentView::ContentView(ContentViewServices services, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent)
    , reviewSettings_(services.workday.reviewSettings)
    , reviewOutcomes_(services.workday.reviewOutcomes)
{
    // The model starts from the application's current state and then follows its changes through
    // the connection below.
    model_ = new ContentViewModel(services, QGuiApplication::applicationState(), this);
    gates_ = new QStackedLayout(this);
    signInCheck_ = new SignInCheckView(this);
    signInGate_ = signInGate(services, this);
    ownershipGate_ = new LocalDataOwnershipGateView(services, this);
    mainInterface_ = new MainInterface(services, openSettings, this);
    // The order in the stack does not matter, because render selects gates by widget and not by
    // index.
    for (QWidget* gate : { signInCheck_, signInGate_, ownershipGate_, static_cast<QWidget*>(mainInterface_) }) {
        gates_->addWidget(gate);
    }

    connect(model_, &ContentViewModel::changed, this, &ContentView::render);
    connect(model_, &ContentViewModel::openSettingsRequested, this, std::move(openSettings));
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { model_->setScenePhase(state); });
    connect(&reviewSettings_, &ReviewSettings::showingCloudConsentChanged, this, &ContentView::renderCloudConsent);
    // Rendered once so that a gate is chosen before any change arrives.
    render();
}

ContentView::~ContentView() = default;

QWidget* ContentView::currentGate() const
{
    return gates_->currentWidget();
}

RecoveryAlertView* ContentView::recoveryAlert() const
{
    return recoveryAlert_;
}

SessionReplacementQuestionView* ContentView::replacementQuestion() const
{
    return replacementQuestion_;
}

CloudConsentView* ContentView::cloudConsent() const
{
    return cloudConsent_;
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimized window is still on screen for the runs.
    if (!event->spontaneous()) {
        model_->shown();
    }
}

void ContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hide caused by minimising is ignored as well, matching showEvent.
    if (!event->spontaneous()) {
        model_->hidden();
    }
}

void ContentView::render()
{
    switch (model_->gate()) {
    case ContentGate::Kind::signInCheck:
        gates_->setCurrentWidget(signInCheck_);
        break;
    case ContentGate::Kind::signInGate:
        gates_->setCurrentWidget(signInGate_);
        break;
    case ContentGate::Kind::ownershipGate:
        gates_->setCurrentWidget(ownershipGate_);
        break;
    case ContentGate::Kind::content:
        // The route is set before the interface becomes current, so it appears already on that
        // route.
        mainInterface_->setRoute(model_->route());
        gates_->setCurrentWidget(mainInterface_);
        break;
    }
    renderRecoveryAlert();
    renderReplacementQuestion();
}

void ContentView::renderRecoveryAlert()
{
    const std::optional<QString>& message = model_->recoveryAlertMessage();
    if (!message) {
        dismiss(recoveryAlert_);
        return;
    }
    // Created once per question with its answers wired to the model; later renders only update its
    // text.
    if (!recoveryAlert_) {
        recoveryAlert_ = new RecoveryAlertView(*message, this);
        connect(recoveryAlert_, &RecoveryAlertView::recoverChosen, this, [this] { model_->recoverPendingSession(); });
        connect(recoveryAlert_, &RecoveryAlertView::discardChosen, this, [this] { model_->discardPendingSession(); });
    }
    recoveryAlert_->setInformativeText(*message);
    // A click on an answer closes the box; the question it still asks is
    // put back.
    if (!recoveryAlert_->isVisible()) {
        // Opened again only when it has closed, so a render during the question does not show it a
        // second time.
        recoveryAlert_->open();
    }
}

void ContentView::renderReplacementQuestion()
{
    const std::optional<SessionReplacementQuestion::Asked>& asked = model_->replacementQuestion();
    // Its buttons name the replacement: another one is asked in a box of its
    // own.
    if (!asked || (replacementQuestion_ && replacementQuestion_->replacement() != asked->replacement)) {
        dismiss(replacementQuestion_);
    }
    if (!asked) {
        return;
    }
    if (!replacementQuestion_) {
        replacementQuestion_ = new SessionReplacementQuestionView(*asked, this);
        connect(replacementQuestion_, &SessionReplacementQuestionView::replaceChosen, this,
            [this] { model_->replaceLosingUnsavedTurns(); });
        connect(replacementQuestion_, &SessionReplacementQuestionView::keepChosen, this,
            [this] { model_->keepCurrentTranscript(); });
    }
    replacementQuestion_->setUnsavedTurnCount(asked->unsavedTurnCount);
    if (!replacementQuestion_->isVisible()) {
        replacementQuestion_->open();
    }
}

void ContentView::renderCloudConsent()
{
    // A cleared flag removes the sheet; a set flag creates it only if none exists, so repeated
    // signals never stack sheets.
    if (!reviewSettings_.showingCloudConsent()) {
        dismiss(cloudConsent_);
        return;
    }
    if (cloudConsent_) {
        return;
    }
    cloudConsent_ = new CloudConsentView(reviewSettings_, reviewOutcomes_, this);
    cloudConsent_->open();
}

} // namespace Corvale
