/*
 * Turns the end of a review into a history entry and, when it belongs to the open session, into
 * the current review. archiveCurrentReview builds a ReviewArchive from the session, library,
 * policy and settings and has the library seal it. acceptBackendOutcome reloads the history, looks
 * up the archive an outcome names, queues a sync for a freshly saved one, presents it only for the
 * open session, and schedules an account refresh. The recovery paths (opening, network return,
 * recovery card) await the shared cloud model and route any outcome through acceptBackendOutcome.
 * Each await keeps the model in a local shared_ptr and checks a QPointer afterwards, so a replaced
 * model or destroyed object ends the coroutine quietly.
 */
#include "Corvale/coordinator/ReviewOutcomes.h"

#include "Corvale/base/BackendAccount.h"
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

// Only saved and previouslySaved outcomes refer to an archive; every other kind makes
// acceptBackendOutcome return false without reloading anything.
bool namesArchive(const BackendReviewRunOutcome& outcome)
{
    return outcome.kind() == BackendReviewRunOutcome::Kind::saved
        || outcome.kind() == BackendReviewRunOutcome::Kind::previouslySaved;
}

// Precondition: namesArchive(outcome). A saved outcome carries the whole archive, so its id is
// read from it; a previouslySaved one carries only the id.
Platform::Uuid namedArchiveID(const BackendReviewRunOutcome& outcome)
{
    return outcome.kind() == BackendReviewRunOutcome::Kind::saved ? outcome.archive().id() : outcome.archiveID();
}

// Keeps history order and skips archives without a snapshot; the result is the baseline the new
// review's snapshot is compared against for progress signals.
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

// backendReview_ is declared after services_, so the member services_ (not the moved-from
// parameter) already holds the factory when makeBackendReview is called here.
ReviewOutcomes::ReviewOutcomes(
    Services services, WorkdaySession& session, ReviewLibrary& library, ReviewSettings& settings, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , session_(session)
    , library_(library)
    , settings_(settings)
    , backendReview_(services_.makeBackendReview())
{
}

void ReviewOutcomes::setBackendReview(std::shared_ptr<BackendMainReviewModel> model)
{
    assignObserved(*this, backendReview_, std::move(model), &ReviewOutcomes::backendReviewChanged);
}

// ---- A local review into the history

QCoro::Task<bool> ReviewOutcomes::archiveCurrentReview(int candidateCount)
{
    // Without both an active session and its start time there is nothing to seal: returns false
    // and leaves the library untouched.
    const std::optional<Platform::Uuid> sessionID = session_.activeSessionID();
    const std::optional<Platform::json::Date> startedAt = session_.startedAt();
    if (!sessionID || !startedAt) {
        co_return false;
    }
    // The snapshot uses the session's selected turns, the library's ranked candidates and the
    // local screening rules of the policy loaded now.
    const ProgressSnapshot snapshot = ProgressAnalyzer::snapshot(session_.selectedTurnsForReview(),
        library_.rankedReviewCandidates(), services_.stores.coachingPolicy.load().local);
    std::vector<ProgressSignal> progressSignals = ProgressAnalyzer::progressSignals(
        snapshot, historySnapshots(library_.reviewHistory()), library_.nextFocusType());

    const std::optional<IssueType> focus = library_.settleFocusForNewReview();

    QString sourceLabel = library_.reviewSourceLabel();
    // A staging model appends a fixed suffix to the source label, so such reviews are labelled
    // apart in the history.
    if (backendReview_->isStaging()) {
        sourceLabel += QStringLiteral("（测试）");
    }
    // A fresh random id per call, so each seal is a distinct archive; the end time comes from the
    // injected clock, and the policy is loaded again for its revision.
    ReviewArchive archive(Platform::Uuid::random(), *sessionID, *startedAt, services_.clock.now(), sourceLabel,
        library_.reviewScreeningLabel(), candidateCount, services_.stores.coachingPolicy.load().revision,
        library_.rankedReviewCandidates(), {}, {}, settings_.reviewCardLimit(), snapshot, std::move(progressSignals),
        focus, std::nullopt);
    // The account the sealed review belongs to, should another one sign in
    // while it is sealed.
    std::optional<QString> sealingAccountID = services_.account.accountID();
    // The session id is captured by value, so the library can later check whether that same
    // session is still the active one.
    std::function<bool()> isCurrent
        = [this, sessionID = *sessionID] { return session_.activeSessionID() == sessionID; };
    co_return co_await library_.archiveNewReview(std::move(archive), std::move(sealingAccountID), std::move(isCurrent));
}

// ---- A cloud review already in the store

QCoro::Task<bool> ReviewOutcomes::acceptBackendOutcome(
    BackendReviewRunOutcome outcome, std::function<bool()> presentCurrent)
{
    if (!namesArchive(outcome)) {
        co_return false;
    }
    const Platform::Uuid archiveID = namedArchiveID(outcome);
    // The reload comes before the lookup so an archive written by the backend is found; a failed
    // reload returns false.
    if (!co_await library_.reloadHistoryForOutcome()) {
        co_return false;
    }
    const std::optional<ReviewArchive> found = library_.archive(archiveID);
    if (!found) {
        co_return false;
    }
    // Only a freshly saved archive queues a creation sync, under the account that owns the local
    // data; without such an account nothing is queued.
    if (outcome.kind() == BackendReviewRunOutcome::Kind::saved) {
        if (const std::optional<QString> accountID = services_.localAccountID()) {
            library_.enqueueReviewSync(ReviewSyncMutationFactory::creation(*found), *accountID);
        }
    }
    const std::optional<Platform::Uuid>& sessionID = session_.activeSessionID();
    // presentCurrent is called last, only when the archive's session is the open one; an empty
    // function short-circuits to no presentation.
    if (sessionID && found->sessionID() == *sessionID && presentCurrent && presentCurrent()) {
        presentArchive(*found);
    }
    // The refresh is deferred to the next turn and detached, so this coroutine returns true
    // without waiting on the backend.
    if (backendReview_->configured() && services_.account.configured()) {
        Platform::qt::runOnNextTurn(this, [this] { runCoordinatorTaskDetached(refreshAccount()); });
    }
    Diagnostics::record(QStringLiteral("backend_review_archive_available"));
    co_return true;
}

// The hook sees the archive before the library presents it and before the workday is marked
// complete.
void ReviewOutcomes::presentArchive(const ReviewArchive& archive)
{
    if (hooks_.didPresentArchive) {
        hooks_.didPresentArchive(archive);
    }
    library_.presentReview(archive);
    session_.completeWorkday();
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
    // The model is held locally so a replacement through setBackendReview during the await cannot
    // destroy it; self detects this object's destruction.
    const QPointer self(this);
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    if (!co_await model->inspect() || !self) {
        co_return;
    }
    // The open-time check runs only after a successful inspect.
    const std::optional<BackendReviewRunOutcome> outcome = co_await model->checkOnceOnOpen();
    if (!self || !outcome) {
        co_return;
    }
    co_await acceptRecoveredOutcome(*outcome);
}

QCoro::Task<> ReviewOutcomes::recoverBackendReviewAfterNetworkChange()
{
    // A model already busy with a run is left alone.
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
    // Checked again after the caller's awaits; the empty predicate means a recovered outcome only
    // reaches the history and never changes the screen.
    if (services_.isLocalDataAccessible()) {
        co_await acceptBackendOutcome(std::move(outcome), {});
    }
}

void ReviewOutcomes::resumeBackendReview(BackendMainReviewModel::Action action)
{
    if (backendReview_->busy() || !services_.isLocalDataAccessible()) {
        return;
    }
    // A retry without consent only asks for it and runs nothing; other actions go ahead without
    // consent.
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
    // Consent is read now and passed to the model together with the action.
    const std::optional<BackendReviewRunOutcome> outcome
        = co_await model->act(action, settings_.cloudAnalysisAllowed());
    if (!self || !outcome || !services_.isLocalDataAccessible()) {
        co_return;
    }
    // The archive id is derived before accepting; the detail page opens only if this object
    // survived the accept and the outcome was taken into the history.
    const bool opensReview = namesArchive(*outcome);
    const std::optional<Platform::Uuid> archiveID
        = opensReview ? std::optional(namedArchiveID(*outcome)) : std::nullopt;
    const bool accepted = co_await acceptBackendOutcome(*outcome, {});
    if (self && accepted && archiveID) {
        library_.openPage(ReviewLibraryPage::detail(*archiveID));
    }
}

} // namespace Corvale
