#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/DefaultSettingsReset.h"

#include <QPointer>

namespace Corvale {

// ---- Workplace consent

QCoro::Task<> AppCoordinator::revokeWorkplaceConsent()
{
    revokeCloudConsent();
    QCoro::Task<> checkpoint = checkpointUnlessReviewed();
    audioCapture_.stop();
    transcriptionService_->stop();
    services_.stores.consent.revokeWorkplace();
    setWorkplacePermissionConfirmed(false);
    setWorkdayState(WorkdayState::setupRequired);
    co_await std::move(checkpoint);
}

// A reviewed session is archived and no longer recoverable: a checkpoint
// would offer it again as unsubmitted. That holds from the moment its review
// is in the history, before the run has marked the workday completed, and
// after a withdrawal has left it. The checkpoint's state is taken before
// this returns its task.
QCoro::Task<> AppCoordinator::checkpointUnlessReviewed()
{
    if (workdayState_ == WorkdayState::completed || (activeSessionID_ && reviewedSessionID_ == activeSessionID_)) {
        co_return;
    }
    co_await saveTranscriptCheckpoint();
}

// ---- Settings restore

QCoro::Task<bool> AppCoordinator::restoreDefaultSettings()
{
    if (isPreparingCapture_ || isFinalizingCapture_ || backendReview_->busy() || backendReview_->needsResolution()) {
        setSettingsMessage(QStringLiteral("请先查看或停止待完成的复盘，再恢复设置。"));
        co_return false;
    }
    QCoro::Task<> revocation = revokeWorkplaceConsent();
    reviewRun_.dropTask();
    stopPracticeSpeech();
    reviewSettings_.setShowingCloudConsent(false);
    setPendingMicrophoneChangeName(std::nullopt);
    // The session itself stays offered: the next privacy setup asks again.
    setPendingRecoverySummary(std::nullopt);

    services_.stores.defaultSettingsReset.reset();
    setBackendReview(services_.makeBackendReview());
    // An unreadable store shows an empty history; the files stay.
    QCoro::Task<> historyReload = reviewLibrary_.readReviewHistory(true);
    setCurrentReviewArchiveID(std::nullopt);
    setDailyReview({});
    reviewLibrary_.setRankedReviewCandidates({});
    reviewSettings_.restoreDefaultConsentAndEngine();
    practiceSpeech_.reloadStoredVoice();
    reviewSettings_.restoreDefaultLimits();
    setNextFocusType(services_.stores.progressFocus.load());

    const QPointer self(this);
    co_await std::move(revocation);
    co_await std::move(historyReload);
    if (!self) {
        co_return true;
    }
    setSettingsMessage(QStringLiteral(
        "已恢复默认设置并撤回使用授权。转写、复盘和收藏已保留；请重新完成首次使用确认。"));
    record(QStringLiteral("settings_restored"));
    co_return true;
}

} // namespace Corvale
