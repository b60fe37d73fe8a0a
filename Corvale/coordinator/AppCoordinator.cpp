#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Corvale/model/ReviewDisplaySettings.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Corvale/storage/ConsentStore.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/StartDetached.h"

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
      // The stored engine does not matter yet: the first start replaces it.
      transcriptionService_(services.makeSpeechTranscriptionService()),
      transcriptionEngine_(services.stores.transcriptionEngine.load()),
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
      cloudAnalysisAllowed_(services.stores.consent.cloudChoice() == std::optional(true)),
      showingCloudConsent_(false),
      reviewAfterCloudConsent_(false),
      reviewTask_(),
      reviewTaskID_(),
      reviewProgressText_(QStringLiteral("正在准备本次复盘…")),
      reviewStage_(ReviewProcessingStage::finalizingTranscript),
      reviewPreliminaryCount_(0),
      reviewPreliminaryResolved_(false),
      reviewRuleScannedCount_(0),
      reviewLocalReviewedCount_(0),
      reviewLocalTotalCount_(0),
      reviewPreviewItems_(),
      reviewCurrentText_(),
      reviewCurrentState_(),
      reviewRecentItems_(),
      reviewCandidateScannedCount_(0),
      reviewCandidateSelectionTotal_(0),
      reviewSelectedTurnCount_(0),
      reviewCandidateCount_(0),
      reviewCandidateResolved_(false),
      reviewCardsResolved_(false),
      libraryPage_(ReviewLibraryPage::workday()),
      dailyReview_(),
      reviewHistory_(),
      currentReviewArchiveID_(),
      nextFocusType_(services.stores.progressFocus.load()),
      rankedReviewCandidates_(),
      dismissedReviewIssueIDs_(),
      reviewSourceLabel_(QStringLiteral("本机初步分析")),
      reviewScreeningLabel_(QStringLiteral("本机筛选")),
      reviewNotice_(),
      settingsMessage_(),
      // Read before the body stores the policy for the first time; stored
      // directly, so the limits' observers do not run.
      reviewLocalLimit_(static_cast<int>(
          ReviewDisplaySettings::localLimit(services.stores.coachingPolicy.load()))),
      reviewCandidateLimit_(static_cast<int>(
          ReviewDisplaySettings::candidateLimit(services.stores.coachingPolicy.load()))),
      reviewCardLimit_(static_cast<int>(ReviewDisplaySettings::cardLimit(services.stores.defaults))),
      practiceSpeechTask_(),
      isPreparingPracticeVoice_(false),
      preparingPracticeText_(),
      playingPracticeText_(),
      practicePlaybackText_(),
      practicePlaybackRate_(PracticeSpeechRate::normal),
      practiceVoiceNotice_(),
      practiceVoiceIdentifier_(services.stores.speechVoice.load()),
      services_(std::move(services)),
      audioCapture_(services_.audioCapture),
      murmuroTranscriptionService_(services_.murmuroTranscriptionService),
      speechPlayback_(services_.speechPlayback),
      backendReview_(services_.makeBackendReview())
{
    services_.stores.coachingPolicy.ensureStored();
    const bool attestationCurrent = services_.stores.consent.hasCurrentAttestation();
    workplacePermissionConfirmed_ = attestationCurrent;
    workdayState_ = attestationCurrent ? WorkdayState::ready : WorkdayState::setupRequired;

    connectDerivedNotifications();
    followLocalSaving();

    speechPlayback_.setOnPlaybackFinished([self = QPointer(this)] {
        if (self) {
            self->setPlayingPracticeText(std::nullopt);
        }
    });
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
    connect(this, &AppCoordinator::reviewLocalLimitChanged, this,
        &AppCoordinator::effectiveReviewCandidateLimitChanged);
    connect(this, &AppCoordinator::reviewCandidateLimitChanged, this,
        &AppCoordinator::effectiveReviewCandidateLimitChanged);
    connect(this, &AppCoordinator::reviewHistoryChanged, this, [this] { ++reviewHistoryAssignments_; });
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
    co_await loadReviewHistory();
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

QCoro::Task<> AppCoordinator::loadReviewHistory()
{
    const QPointer self(this);
    co_await readReviewHistory(false);
    if (self) {
        adoptStoredNextFocus();
    }
}

QCoro::Task<> AppCoordinator::readReviewHistory(bool replacesWithEmpty)
{
    const QPointer self(this);
    const quint64 assignmentsBefore = reviewHistoryAssignments_;
    std::vector<ReviewArchive> reviews;
    try {
        reviews = co_await services_.sessionStore.allReviews();
    } catch (...) {
        // Read as no reviews.
    }
    if (self && reviewHistoryAssignments_ == assignmentsBefore && (replacesWithEmpty || !reviews.empty())) {
        setReviewHistory(std::move(reviews));
    }
}

void AppCoordinator::adoptStoredNextFocus()
{
    const std::optional<IssueType> newestFocus
        = reviewHistory_.empty() ? std::nullopt : reviewHistory_.front().nextFocusType();
    if (backendReview_->isStaging()) {
        setNextFocusType(newestFocus);
        return;
    }
    if (!nextFocusType_ && newestFocus) {
        setNextFocusType(newestFocus);
        services_.stores.progressFocus.save(newestFocus);
    }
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
    Platform::qt::startDetached(std::move(task), [](std::exception_ptr failure) {
        qCWarning(coordinatorLog).noquote()
            << "A coordinator task failed:" << QString::fromStdString(Platform::describeException(failure));
    });
}

} // namespace Corvale
