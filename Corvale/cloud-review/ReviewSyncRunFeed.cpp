#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendSyncPage.h"
#include "Corvale/cloud-review/ReviewSyncPageStorage.h"
#include "Corvale/cloud-review/ReviewSyncRun.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/qt/RunOffThread.h"

#include <algorithm>

namespace Corvale {

namespace {

[[noreturn]] void failSyncFeed()
{
    throw BackendClientError(BackendClientError::Kind::invalidResponse);
}

} // namespace

// What the storage work of a page did: the outcome of each step, as far as
// it got, and why it stopped, if it did.
struct ReviewSyncRun::PageOutcome {
    std::vector<ReviewSyncPageStorage::EditOutcome> edits;
    std::exception_ptr failure;
};

QCoro::Task<> ReviewSyncRun::pull()
{
    for (int pagesWithMore = 0;;) {
        checkOwner();
        QString expectedUserID = accountID_;
        Platform::CancellationToken cancellation = cancellation_;
        BackendSyncPage page
            = co_await client_->syncChanges(state().cursor, std::move(expectedUserID), std::move(cancellation));
        const bool hasMore = page.hasMore;
        co_await applyPage(std::move(page));
        if (!hasMore) {
            break;
        }
        if (++pagesWithMore == maximumPagesWithMore) {
            co_await saveBatched();
            failSyncFeed();
        }
    }
    co_await saveBatched();
}

// The events are taken in order on this thread, each checked and entered in
// the working state; what they do to the local reviews is done afterwards,
// for the whole page, in one piece of storage work. An event that fails
// stops the page there: the events before it are carried out and their
// feedback counted before the failure ends the run.
QCoro::Task<> ReviewSyncRun::applyPage(BackendSyncPage page)
{
    if (page.cursor < state().cursor || page.changes.size() > maximumPageChanges) {
        failSyncFeed();
    }
    const std::size_t knownBefore = state().knownReviewIDs.size();
    std::set<QString> accepted;
    PagePlan plan;
    pageDeletions_.clear();
    std::exception_ptr failure;
    try {
        for (BackendSyncEvent& event : page.changes) {
            QString mutationID = event.mutationID;
            planEvent(std::move(event), plan);
            accepted.insert(std::move(mutationID));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    PageOutcome outcome = co_await carryOut(plan.steps);
    if (!outcome.failure) {
        // Known only once the copies are saved, or a replay after a failed
        // save would take them for reviews removed here.
        state().knownReviewIDs.insert(plan.creations.begin(), plan.creations.end());
    }
    const bool marked = countFeedback(plan, outcome);
    if (outcome.failure || failure) {
        // When the next run replays the page, it must find the reasons
        // counted here already marked, and the deletion it followed queued.
        if (marked || plan.saveAtOnce) {
            co_await persist({});
        }
        std::rethrow_exception(outcome.failure ? outcome.failure : failure);
    }
    state().cursor = page.cursor;
    // Confirmed only with the cursor past them: a page that fails half-way
    // is fetched again, and its deletions with it.
    ReviewSyncMerge merge { .consumedFeedbackMutationIDs = std::move(accepted),
        .confirmedDeletions = std::move(pageDeletions_) };
    pageDeletions_.clear();
    batch(std::move(merge));
    if (marked || plan.saveAtOnce || ++batchedPages_ >= pagesPerSave || state().knownReviewIDs.size() != knownBefore) {
        co_await saveBatched();
    }
}

void ReviewSyncRun::planEvent(BackendSyncEvent event, PagePlan& plan)
{
    checkOwner();
    ReviewSyncLocalState& current = state();
    if (event.sequence <= current.cursor) {
        return;
    }
    const bool feedbackAppliedHere = current.locallyAppliedFeedbackMutationIDs.erase(event.mutationID) > 0;
    const bool ownQueuedChange = std::any_of(current.pending.begin(), current.pending.end(),
        [&](const ReviewSyncMutation& queued) { return queued.mutationID == event.mutationID; });
    if (ownQueuedChange) {
        return;
    }
    if (event.kind == QStringLiteral("create")) {
        planCreation(std::move(event), plan);
    } else if (event.kind == QStringLiteral("delete")) {
        planDeletion(std::move(event), plan);
    } else {
        plan.steps.push_back({ PageStep::Kind::edit, std::move(event), feedbackAppliedHere });
    }
}

void ReviewSyncRun::planCreation(BackendSyncEvent event, PagePlan& plan)
{
    const std::optional<ReviewArchive>& archive = event.archive;
    const std::optional<BackendReviewReceipt> receipt = archive ? archive->backendReceipt() : std::nullopt;
    if (!archive || archive->id() != event.reviewID || (receipt && receipt->accountID != accountID_)) {
        failSyncFeed();
    }
    const bool newlyKnown
        = !state().knownReviewIDs.contains(event.reviewID) && !plan.creations.contains(event.reviewID);
    if (deletedHere(event.reviewID)) {
        state().knownReviewIDs.insert(event.reviewID);
        // Its upload got through though its answer was lost, and it was
        // deleted here while unknown, so no deletion was queued: one must
        // follow it to the server now.
        if (newlyKnown && followDeletionToServer(event.reviewID)) {
            plan.saveAtOnce = true;
        }
        return;
    }
    if (!newlyKnown) {
        // This computer has had the review: its copy is here, or was removed
        // here or by the feed, whose deletion may since have been forgotten.
        return;
    }
    plan.creations.insert(event.reviewID);
    plan.steps.push_back({ PageStep::Kind::keepCopy, std::move(event) });
}

void ReviewSyncRun::planDeletion(BackendSyncEvent event, PagePlan& plan)
{
    state().deletedReviewIDs.insert(event.reviewID);
    pageDeletions_.insert(event.reviewID);
    plan.steps.push_back({ PageStep::Kind::remove, std::move(event) });
}

QCoro::Task<ReviewSyncRun::PageOutcome> ReviewSyncRun::carryOut(std::vector<PageStep> steps)
{
    ReviewSyncModel& sync = model();
    if (steps.empty()) {
        co_return PageOutcome {};
    }
    // Changes queued during this run win too: the stored queue is read
    // afresh unless nothing has been queued since the run last saved it.
    std::optional<std::vector<ReviewSyncMutation>> storedQueue;
    if (storedUnchanged()) {
        storedQueue = stored_->pending;
    }
    auto work
        = [store = &sync.stateStore_.sealedStore(), steps = std::move(steps), storedQueue = std::move(storedQueue),
              accountID = accountID_, account = sync.account_.storageAccount()]() mutable {
              PageOutcome outcome;
              outcome.edits.resize(steps.size());
              ReviewSyncPageStorage page(*store, std::move(storedQueue), accountID, account);
              try {
                  for (std::size_t index = 0; index < steps.size(); ++index) {
                      outcome.edits[index] = carryOutStep(page, steps[index]);
                  }
              } catch (...) {
                  outcome.failure = std::current_exception();
              }
              try {
                  page.commit();
              } catch (...) {
                  outcome.failure = outcome.failure ? outcome.failure : std::current_exception();
              }
              return outcome;
          };
    co_return co_await Platform::qt::runOffThread(sync.stateStore_.executor(), std::move(work));
}

ReviewSyncPageStorage::EditOutcome ReviewSyncRun::carryOutStep(ReviewSyncPageStorage& page, const PageStep& step)
{
    switch (step.kind) {
    case PageStep::Kind::keepCopy:
        page.keepLocalCopy(*step.event.archive);
        break;
    case PageStep::Kind::remove:
        page.remove(step.event.reviewID);
        break;
    case PageStep::Kind::edit:
        return page.edit(step.event);
    }
    return {};
}

bool ReviewSyncRun::countFeedback(const PagePlan& plan, const PageOutcome& outcome)
{
    bool marked = false;
    for (std::size_t index = 0; index < plan.steps.size() && index < outcome.edits.size(); ++index) {
        const PageStep& step = plan.steps[index];
        const ReviewSyncPageStorage::EditOutcome& edit = outcome.edits[index];
        const BackendSyncEvent& event = step.event;
        const bool counts = edit.applied && event.kind == QStringLiteral("dismiss") && event.selected == true
            && event.feedbackReason && edit.issueType && !step.feedbackAppliedHere;
        if (!counts) {
            continue;
        }
        ReviewSyncModel& current = model();
        if (current.recordFeedback) {
            current.recordFeedback(*event.feedbackReason, *edit.issueType);
        }
        state().locallyAppliedFeedbackMutationIDs.insert(event.mutationID);
        marked = true;
    }
    return marked;
}

} // namespace Corvale
