#include "Corvale/coordinator/ReviewOutcomes.h"

#include "Corvale/base/BackendAccountModel.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Platform/Clock.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

namespace Corvale {

namespace {

bool namesArchive(const BackendReviewRunOutcome& outcome)
{
    return outcome.kind() == BackendReviewRunOutcome::Kind::saved
        || outcome.kind() == BackendReviewRunOutcome::Kind::previouslySaved;
}

Platform::Uuid namedArchiveID(const BackendReviewRunOutcome& outcome)
{
    return outcome.kind() == BackendReviewRunOutcome::Kind::saved ? outcome.archive().id() : outcome.archiveID();
}

std::vector<ProgressSnapshot> historySnapshots(const std::vector<ReviewArchive>& history)
{
    std::vector<ProgressSnapshot> snapshots;
    for (const ReviewArchive& archive : history) {
        if (archive.progressSnapshot()) {
            snapshots.push_back(*archive.progressSnapshot());
        }
    }
    return snapshots;
}

} // namespace

ReviewOutcomes::ReviewOutcomes(
    Services services, WorkdaySession& session, ReviewLibrary& library, ReviewSettings& settings, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      session_(session),
      library_(library),
      settings_(settings),
      backendReview_(services_.makeBackendReview())
{
}

void ReviewOutcomes::setBackendReview(std::shared_ptr<BackendMainReviewModel> model)
{
    assignObserved(*this, backendReview_, std::move(model), &ReviewOutcomes::backendReviewChanged);
}

// ---- A local review into the history

QCoro::Task<bool> ReviewOutcomes::archiveCurrentReview(int candidateCount)
{
    const std::optional<Platform::Uuid> sessionID = session_.activeSessionID();
    const std::optional<Platform::json::Date> startedAt = session_.startedAt();
    if (!sessionID || !startedAt) {
        co_return false;
    }
    const ProgressSnapshot snapshot = ProgressAnalyzer::snapshot(session_.selectedTurnsForReview(),
        library_.rankedReviewCandidates(), services_.stores.coachingPolicy.load().local);
    std::vector<ProgressSignal> progressSignals = ProgressAnalyzer::progressSignals(
        snapshot, historySnapshots(library_.reviewHistory()), library_.nextFocusType());

    // The focus stands even when the seal below fails.
    std::optional<IssueType> focus = library_.nextFocusType();
    if (!focus && !library_.dailyReview().empty()) {
        focus = library_.dailyReview().front().type;
    }
    library_.setNextFocusType(focus);
    library_.storeNextFocus(focus);

    QString sourceLabel = library_.reviewSourceLabel();
    if (backendReview_->isStaging()) {
        sourceLabel += QStringLiteral("（测试）");
    }
    const ReviewArchive archive(Platform::Uuid::random(), *sessionID, *startedAt, services_.clock.now(), sourceLabel,
        library_.reviewScreeningLabel(), candidateCount, services_.stores.coachingPolicy.load().revision,
        library_.rankedReviewCandidates(), {}, {}, settings_.reviewCardLimit(), snapshot, std::move(progressSignals),
        focus, std::nullopt);

    // The account the sealed review belongs to, should another one sign in
    // while it is sealed.
    const std::optional<QString> sealingAccountID = services_.account.accountID();
    const QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await services_.sessionStore.saveReview(archive);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        library_.setReviewNotice(QStringLiteral("复盘已生成，但无法加密保存历史：") + localizedDescription(failure));
        Diagnostics::record(QStringLiteral("review_archive_save_failed"));
        co_return false;
    }
    // After an account switch while sealing, the history on screen belongs
    // to data this account may not see. The archive is on disk all the same:
    // its owner finds it in the history on their next sign-in, and its
    // upload waits in their own queue, so it is neither lost nor stranded.
    if (!services_.isLocalDataAccessible()) {
        if (sealingAccountID) {
            library_.enqueueReviewSync(ReviewSyncMutationFactory::creation(archive), *sealingAccountID);
        }
        Diagnostics::record(QStringLiteral("review_archive_saved_without_ownership"));
        co_return true;
    }
    std::vector<ReviewArchive> history = library_.reviewHistory();
    history.insert(history.begin(), archive);
    library_.setReviewHistory(std::move(history));
    if (const std::optional<QString> accountID = services_.account.accountID()) {
        library_.enqueueReviewSync(ReviewSyncMutationFactory::creation(archive), *accountID);
    }
    // A session opened meanwhile is not the one this review belongs to.
    if (session_.activeSessionID() == archive.sessionID()) {
        library_.setCurrentReviewArchiveID(archive.id());
    }
    Diagnostics::record(QStringLiteral("review_archive_saved_issues_%1").arg(archive.issues().size()));
    co_return true;
}

// ---- A cloud review already in the store

QCoro::Task<bool> ReviewOutcomes::acceptBackendOutcome(
    BackendReviewRunOutcome outcome, std::function<bool()> presentCurrent)
{
    if (!namesArchive(outcome)) {
        co_return false;
    }
    const Platform::Uuid archiveID = namedArchiveID(outcome);
    if (!co_await library_.reloadHistoryForOutcome()) {
        co_return false;
    }
    const std::optional<ReviewArchive> found = library_.archive(archiveID);
    if (!found) {
        co_return false;
    }
    if (outcome.kind() == BackendReviewRunOutcome::Kind::saved) {
        if (const std::optional<QString> accountID = services_.localAccountID()) {
            library_.enqueueReviewSync(ReviewSyncMutationFactory::creation(*found), *accountID);
        }
    }
    const std::optional<Platform::Uuid>& sessionID = session_.activeSessionID();
    if (sessionID && found->sessionID() == *sessionID && presentCurrent && presentCurrent()) {
        presentArchive(*found);
    }
    if (backendReview_->configured() && services_.account.configured()) {
        Platform::qt::runOnNextTurn(this, [this] { runCoordinatorTaskDetached(refreshAccount()); });
    }
    Diagnostics::record(QStringLiteral("backend_review_archive_available"));
    co_return true;
}

void ReviewOutcomes::presentArchive(const ReviewArchive& archive)
{
    library_.setCurrentReviewArchiveID(archive.id());
    library_.setRankedReviewCandidates(archive.issues());
    library_.setDismissedReviewIssueIDs(archive.dismissedIssueIDs());
    library_.setDailyReview(archive.visibleIssues());
    library_.setReviewSourceLabel(archive.sourceLabel());
    library_.setReviewScreeningLabel(archive.screeningLabel());
    if (hooks_.didPresentArchive) {
        hooks_.didPresentArchive(archive);
    }
    library_.setReviewNotice(std::nullopt);
    session_.setWorkdayState(WorkdayState::completed);
    library_.setNextFocusType(archive.nextFocusType());
    library_.storeNextFocus(archive.nextFocusType());
}

QCoro::Task<> ReviewOutcomes::refreshAccount()
{
    if (services_.restoreAccount) {
        co_await services_.restoreAccount();
    }
}

// ---- Cloud reviews that ended elsewhere

QCoro::Task<> ReviewOutcomes::inspectBackendReview()
{
    if (!services_.isLocalDataAccessible()) {
        co_return;
    }
    const QPointer self(this);
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    if (!co_await model->inspect() || !self) {
        co_return;
    }
    const std::optional<BackendReviewRunOutcome> outcome = co_await model->checkOnceOnOpen();
    if (!self || !outcome) {
        co_return;
    }
    co_await acceptRecoveredOutcome(*outcome);
}

QCoro::Task<> ReviewOutcomes::recoverBackendReviewAfterNetworkChange()
{
    if (!services_.isLocalDataAccessible() || backendReview_->busy()) {
        co_return;
    }
    const QPointer self(this);
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    const std::optional<BackendReviewRunOutcome> outcome = co_await model->checkAfterNetworkRecovery();
    if (!self || !outcome) {
        co_return;
    }
    co_await acceptRecoveredOutcome(*outcome);
}

// The signed-in account may have changed while the model was awaited.
QCoro::Task<> ReviewOutcomes::acceptRecoveredOutcome(BackendReviewRunOutcome outcome)
{
    if (services_.isLocalDataAccessible()) {
        co_await acceptBackendOutcome(std::move(outcome), {});
    }
}

void ReviewOutcomes::resumeBackendReview(BackendMainReviewModel::Action action)
{
    if (backendReview_->busy() || !services_.isLocalDataAccessible()) {
        return;
    }
    if (action == BackendMainReviewModel::Action::retry && !settings_.cloudAnalysisAllowed()) {
        settings_.requestCloudConsent();
        return;
    }
    Platform::qt::runOnNextTurn(this, [this, action] { runCoordinatorTaskDetached(runBackendReviewAction(action)); });
}

// The model and the consent are read when the action runs, not when it was
// asked for.
QCoro::Task<> ReviewOutcomes::runBackendReviewAction(BackendMainReviewModel::Action action)
{
    const QPointer self(this);
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    const std::optional<BackendReviewRunOutcome> outcome
        = co_await model->act(action, settings_.cloudAnalysisAllowed());
    if (!self || !outcome || !services_.isLocalDataAccessible()) {
        co_return;
    }
    const bool opensReview = namesArchive(*outcome);
    const std::optional<Platform::Uuid> archiveID
        = opensReview ? std::optional(namedArchiveID(*outcome)) : std::nullopt;
    const bool accepted = co_await acceptBackendOutcome(*outcome, {});
    if (self && accepted && archiveID) {
        library_.setLibraryPage(ReviewLibraryPage::detail(*archiveID));
    }
}

} // namespace Corvale
