#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/storage/ConsentStore.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

namespace Corvale {

namespace {

QString defaultInputName(const AudioCaptureService& capture)
{
    const auto device = capture.currentDefaultInputDevice();
    return device ? device->name : AudioCaptureService::defaultInputName();
}

} // namespace

AppCoordinator::AppCoordinator(AppCoordinatorServices services, QObject* parent)
    : QObject(parent),
      // The attestation is read again in the body; until then no state.
      workdayState_(WorkdayState::setupRequired),
      startedAt_(),
      activeSessionID_(),
      isPreparingCapture_(false),
      isFinalizingCapture_(false),
      captureErrorMessage_(),
      workplacePermissionConfirmed_(false),
      microphonePermission_(services.microphonePermission()),
      selectedMicrophone_(defaultInputName(services.audioCapture)),
      pendingMicrophoneChangeName_(),
      transcriptionService_(services.makeSpeechTranscriptionService()),
      latestTranscript_(),
      isLatestTranscriptFinal_(true),
      speechTurnCount_(0),
      lastTranscriptCheckpointAt_(),
      lastTranscriptSavedAt_(),
      savedTranscriptPreview_(),
      recoverableSession_(),
      pendingRecoverySummary_(),
      turnsForReview_(),
      reviewTurnListRevision_(0),
      pendingReviewToggleIDs_(),
      excludedTurnIDs_(),
      reviewToggleMouseUpMonitor_(),
      reviewSelectionNotice_(),
      reviewSelectionSourceTurns_(),
      reviewSelectionExcludedIDs_(),
      settingsMessage_(),
      services_(std::move(services)),
      reviewSettings_(services_.stores),
      reviewRun_(services_.reviewPause),
      practiceSpeech_(services_.speechPlayback, services_.stores.speechVoice),
      reviewLibrary_(
          ReviewLibrary::Services {
              .sessionStore = services_.sessionStore,
              .stores = services_.stores,
              .isLocalDataAccessible = [this] { return isLocalDataAccessible(); },
              .isStaging = [this] { return backendReview_->isStaging(); },
              .localAccountID = services_.localAccountID,
              .enqueueReviewSync = services_.enqueueReviewSync,
          },
          reviewSettings_, practiceSpeech_),
      audioCapture_(services_.audioCapture),
      murmuroTranscriptionService_(services_.murmuroTranscriptionService),
      speechPlayback_(services_.speechPlayback),
      backendReview_(services_.makeBackendReview())
{
    const bool attestationCurrent = services_.stores.consent.hasCurrentAttestation();
    workplacePermissionConfirmed_ = attestationCurrent;
    workdayState_ = attestationCurrent ? WorkdayState::ready : WorkdayState::setupRequired;

    connectDerivedNotifications();
    reviewSettings_.setHooks({
        .cardLimitDidSet =
            [this] {
                if (workdayState_ == WorkdayState::completed) {
                    refreshVisibleReview();
                }
            },
        .reviewAwaitedConsent = [this] { beginSelectedTurnsReview(); },
        .cloudConsentWillBeRevoked =
            [this] {
                if (workdayState_ == WorkdayState::finishing && !isFinalizingCapture_) {
                    cancelReviewProcessing();
                }
            },
    });
    followLocalSaving();

    Platform::qt::runOnNextTurn(this, [this] { runDetached(murmuroTranscriptionService_->preload()); });
    runDetached(finishStartup(attestationCurrent));
}

AppCoordinator::~AppCoordinator() = default;

void AppCoordinator::connectDerivedNotifications()
{
    for (const auto changed : { &AppCoordinator::workdayStateChanged, &AppCoordinator::isFinalizingCaptureChanged }) {
        connect(this, changed, this, &AppCoordinator::menuBarSymbolChanged);
        connect(this, changed, this, &AppCoordinator::statusTextChanged);
    }
    connect(this, &AppCoordinator::workplacePermissionConfirmedChanged, this, &AppCoordinator::canStartChanged);
    connect(&services_.localDataOwnership, &LocalDataOwnershipModel::statusChanged, this,
        &AppCoordinator::canStartChanged);
    connect(&services_.localDataOwnership, &LocalDataOwnershipModel::ownerChanged, this,
        &AppCoordinator::canStartChanged);
    if (services_.observeAccount) {
        services_.observeAccount(this, [this] { Q_EMIT canStartChanged(); });
    }
}

// ---- Start-up

QCoro::Task<> AppCoordinator::finishStartup(bool attestationCurrent)
{
    const QPointer self(this);
    // Before anything is read: without the key nothing opens, and a keyring
    // that the user unlocks now has the history and the recovery offer read.
    co_await checkLocalSaving();
    if (!self) {
        co_return;
    }
    co_await reviewLibrary_.loadReviewHistory();
    if (!self) {
        co_return;
    }
    if (attestationCurrent) {
        co_await lookUpRecoverableSession();
        if (!self) {
            co_return;
        }
    }
    record(attestationCurrent ? QStringLiteral("app_ready") : QStringLiteral("privacy_setup_required"));
    hasFinishedStartup_ = true;
    Q_EMIT startupFinished();
}

// ---- Derived state

QString AppCoordinator::menuBarSymbol() const
{
    switch (workdayState_) {
    case WorkdayState::capturing:
        return QStringLiteral("waveform.circle.fill");
    case WorkdayState::paused:
        return QStringLiteral("pause.circle.fill");
    case WorkdayState::finishing:
        return isFinalizingCapture_ ? QStringLiteral("waveform.circle.fill") : QStringLiteral("waveform.circle");
    case WorkdayState::setupRequired:
    case WorkdayState::ready:
    case WorkdayState::selectingTurns:
    case WorkdayState::completed:
        break;
    }
    return QStringLiteral("waveform.circle");
}

QString AppCoordinator::statusText() const
{
    switch (workdayState_) {
    case WorkdayState::setupRequired:
        return QStringLiteral("需要完成隐私设置");
    case WorkdayState::ready:
        return QStringLiteral("可以开始实时转写");
    case WorkdayState::capturing:
        return QStringLiteral("正在处理所选麦克风");
    case WorkdayState::paused:
        return QStringLiteral("实时转写已暂停");
    case WorkdayState::selectingTurns:
        return QStringLiteral("选择要用于复盘的转写");
    case WorkdayState::finishing:
        return isFinalizingCapture_ ? QStringLiteral("正在完成最后一段转写") : QStringLiteral("正在整理本次英语表达");
    case WorkdayState::completed:
        break;
    }
    return QStringLiteral("本次复盘已准备好");
}

bool AppCoordinator::canStart() const
{
    return workplacePermissionConfirmed_ && isHeadphoneRouteAvailable_ && isLocalDataAccessible();
}

// ---- Properties with observers

void AppCoordinator::setWorkdayState(WorkdayState state)
{
    assignObserved(workdayState_, state, &AppCoordinator::workdayStateChanged);
    if (menuBarStateDidChange_) {
        menuBarStateDidChange_();
    }
}

void AppCoordinator::setBackendReview(std::shared_ptr<BackendMainReviewModel> model)
{
    assignObserved(backendReview_, std::move(model), &AppCoordinator::backendReviewChanged);
}

// ---- Shared helpers

bool AppCoordinator::isLocalDataAccessible() const
{
    return services_.localDataOwnership.canAccess(&services_.account);
}

Platform::json::Date AppCoordinator::now() const
{
    return services_.clock.now();
}

void AppCoordinator::record(const QString& code)
{
    Diagnostics::record(code);
}

QString AppCoordinator::localizedDescription(const std::exception_ptr& error)
{
    return Corvale::localizedDescription(error);
}

void AppCoordinator::runDetached(QCoro::Task<> task)
{
    runCoordinatorTaskDetached(std::move(task));
}

} // namespace Corvale
