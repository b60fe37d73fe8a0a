/*
 * Builds the workday coordinator's concern objects from one services bundle, connects each
 * object's hooks to calls on the others, and starts the start-up sequence without awaiting it. The
 * services are moved into a heap object first, so every member built after it can take references
 * into it. Members are built in declaration order, and each receives references only to objects
 * declared before it. Local-data access is not stored but asked of the ownership model on each
 * call, through lambdas capturing this. Start-up awaits its steps one after another, stops if the
 * coordinator is destroyed in between, and ends by setting hasFinishedStartup_ and emitting
 * startupFinished.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/AppCoordinatorServices.h"
#include "Corvale/coordinator/CoordinatorTask.h"

#include <QPointer>

namespace Corvale {

// The isStaging lambda handed to reviewLibrary_ reads outcomes_, which is constructed after
// reviewLibrary_. The library may therefore only call it after construction has finished.
AppCoordinator::AppCoordinator(AppCoordinatorServices services, QObject* parent)
    : QObject(parent)
    , services_(std::make_unique<AppCoordinatorServices>(std::move(services)))
    , reviewSettings_(services_->stores)
    , practiceSpeech_(services_->speechPlayback, services_->stores.speechVoice)
    , session_(WorkdaySession::Services {
          .sessionStore = services_->sessionStore,
          .consent = services_->stores.consent,
          .clock = services_->clock,
          .isLocalDataAccessible = [this] { return isLocalDataAccessible(); },
          .io = services_->io,
          .prepareLocalEncryptionKey = services_->prepareLocalEncryptionKey,
          .findLocalEncryptionKey = services_->findLocalEncryptionKey,
          .findKeyringPrompter = services_->findKeyringPrompter,
      })
    , capture_(
          CaptureController::Services {
              .audioCapture = services_->audioCapture,
              .murmuroTranscriptionService = services_->murmuroTranscriptionService,
              .makeSpeechTranscriptionService = services_->makeSpeechTranscriptionService,
              .engine = services_->engine,
              .consent = services_->stores.consent,
              .microphonePermission = services_->microphonePermission(),
              .requestMicrophoneAccess = services_->requestMicrophoneAccess,
              .isLocalDataAccessible = [this] { return isLocalDataAccessible(); },
              .findMissingMurmuroModels = services_->findMissingMurmuroModels,
              .io = services_->io,
          },
          session_, reviewSettings_)
    , reviewLibrary_(ReviewLibrary::Services {
                         .sessionStore = services_->sessionStore,
                         .stores = services_->stores,
                         .isLocalDataAccessible = [this] { return isLocalDataAccessible(); },
                         .isStaging = [this] { return outcomes_.backendReview().isStaging(); },
                         .localAccountID = services_->localAccountID,
                         .enqueueReviewSync = services_->enqueueReviewSync,
                     },
          reviewSettings_, practiceSpeech_)
    , outcomes_(
          ReviewOutcomes::Services {
              .sessionStore = services_->sessionStore,
              .stores = services_->stores,
              .account = services_->account,
              .clock = services_->clock,
              .isLocalDataAccessible = [this] { return isLocalDataAccessible(); },
              .localAccountID = services_->localAccountID,
              .restoreAccount = services_->restoreAccount,
              .makeBackendReview = services_->makeBackendReview,
              .io = services_->io,
          },
          session_, reviewLibrary_, reviewSettings_)
    , reviewRun_(
          ReviewRun::Services {
              .pause = services_->reviewPause,
              .stores = services_->stores,
              .engine = services_->engine,
              .languageModel = services_->languageModel,
              .isLocalDataAccessible = [this] { return isLocalDataAccessible(); },
          },
          session_, reviewLibrary_, reviewSettings_, outcomes_)
    , cleanup_(*services_,
          LocalDataCleanup::Objects {
              .session = session_,
              .capture = capture_,
              .reviewRun = reviewRun_,
              .outcomes = outcomes_,
              .library = reviewLibrary_,
              .settings = reviewSettings_,
              .practiceSpeech = practiceSpeech_,
          })
{
    // The hooks are set before the start-up task runs, so calls made during start-up already reach
    // the other objects.
    wireConcerns();
    // A confirmed workplace permission lets start-up prompt for the keyring and look up a
    // recoverable session. Without it, both steps are skipped.
    runCoordinatorTaskDetached(finishStartup(session_.workplacePermissionConfirmed()));
}

// Defined here rather than in the header because AppCoordinatorServices is only forward-declared
// there, and destroying services_ needs the complete type.
AppCoordinator::~AppCoordinator() = default;

void AppCoordinator::wireConcerns()
{
    // Each hook forwards a session event to the object that owns the affected state. The session
    // itself never calls the others directly.
    session_.setHooks({
        .stopCapture = [this] { capture_.stop(); },
        .stopPracticeSpeech = [this] { practiceSpeech_.stopPracticeSpeech(); },
        .leaveCurrentReview = [this] { reviewLibrary_.leaveCurrentReview(); },
        .sessionDidReset =
            [this] {
                // After a reset, no review stays current and any microphone change still awaiting
                // the user's answer is withdrawn.
                reviewLibrary_.forgetCurrentReview();
                capture_.withdrawMicrophoneChange();
            },
        .revokeCloudConsent = [this] { reviewSettings_.revokeCloudConsent(); },
        // The key may have become available with the setup.
        .privacySetupDidComplete = [this] { runCoordinatorTaskDetached(reviewLibrary_.readReviewHistory(false)); },
        .startNewSession = [this](int agreedLoss) { return capture_.startNewSession(agreedLoss); },
    });
    // Finishing capture switches the run's page to its finalizing-transcript view before the last
    // results are awaited.
    capture_.setHooks({
        .finishWillAwaitLastResults = [this] { reviewRun_.showFinalizingTranscript(); },
    });
    // A presented archive becomes the saved review shown by the run.
    outcomes_.setHooks({
        .didPresentArchive = [this](const ReviewArchive& archive) { reviewRun_.showSavedReview(archive); },
    });
    reviewSettings_.setHooks({
        .cardLimitDidSet =
            [this] {
                // A new card limit redraws the visible review only once the workday is completed.
                // In other states nothing is shown that depends on it.
                if (session_.workdayState() == WorkdayState::completed) {
                    reviewLibrary_.refreshVisibleReview();
                }
            },
        .reviewAwaitedConsent = [this] { reviewRun_.beginSelectedTurnsReview(); },
        .cloudConsentWillBeRevoked =
            [this] {
                // Review processing is cancelled only when the workday is finishing and capture is
                // no longer finalizing. While capture is still finalizing, a revocation cancels
                // nothing here.
                if (session_.workdayState() == WorkdayState::finishing && !session_.isFinalizingCapture()) {
                    reviewRun_.cancelReviewProcessing();
                }
            },
    });
    // Both a status change and an owner change re-emit canStartChanged, since the local-data
    // access handed to capture is read from that model.
    for (const auto changed : { &LocalDataOwnershipModel::statusChanged, &LocalDataOwnershipModel::ownerChanged }) {
        connect(&services_->localDataOwnership, changed, &capture_, &CaptureController::canStartChanged);
    }
    // observeAccount is optional. When it is present, account changes also re-emit
    // canStartChanged, with capture_ passed along with the callback.
    if (services_->observeAccount) {
        services_->observeAccount(&capture_, [this] { Q_EMIT capture_.canStartChanged(); });
    }
}

QCoro::Task<> AppCoordinator::finishStartup(bool attestationCurrent)
{
    // Each step below is awaited. The QPointer turns destruction during an await into an early
    // return instead of a use of a freed object.
    const QPointer self(this);
    // Before anything is read: without the key nothing opens, and a keyring
    // that the user unlocks now has the history and the recovery offer read.
    // Before the privacy setup nobody is asked: the keyring's prompt would
    // cover the text the user has yet to read.
    co_await session_.checkLocalSaving(
        attestationCurrent ? WorkdaySession::KeyringPrompt::whenNeeded : WorkdaySession::KeyringPrompt::never);
    if (!self) {
        co_return;
    }
    // The check may have found the key gone; a start may also find folders
    // of an earlier run that the user was never shown.
    co_await session_.announceLostKeyFolders();
    if (!self) {
        co_return;
    }
    // The history is read only after the key check and the lost-key notice, so it is opened with
    // whatever key those steps left.
    co_await reviewLibrary_.loadReviewHistory();
    if (!self) {
        co_return;
    }
    // The recovery lookup needs a current attestation. Otherwise it waits for the privacy setup to
    // finish.
    if (attestationCurrent) {
        co_await session_.lookUpRecoverableSession();
        if (!self) {
            co_return;
        }
    }
    // One diagnostic event records which way start-up ended.
    Diagnostics::record(attestationCurrent ? QStringLiteral("app_ready") : QStringLiteral("privacy_setup_required"));
    // The flag is set before the signal, so receivers that query hasFinishedStartup() already see
    // true.
    hasFinishedStartup_ = true;
    Q_EMIT startupFinished();
}

void AppCoordinator::sealedFilesWereSetAside()
{
    session_.sealedFilesWereSetAside();
    // The history is re-read with the flag true, where the privacy-setup hook passes false.
    runCoordinatorTaskDetached(reviewLibrary_.readReviewHistory(true));
}

void AppCoordinator::localEncryptionKeyRegained()
{
    session_.localEncryptionKeyRegained();
    // Only what the start could not decrypt is loaded again, not the whole history.
    runCoordinatorTaskDetached(reviewLibrary_.loadUnreadableHistory());
}

bool AppCoordinator::isLocalDataAccessible() const
{
    // Asked afresh on every call, so a change of owner or account takes effect at the next check.
    return services_->localDataOwnership.canAccess(services_->account);
}

} // namespace Corvale
