/*
 * Manages the coordinator's review history. It looks up archives by ID, works out progress labels
 * and next-focus choices, and applies card edits (dismissals, highlights and the next focus) to a
 * stored archive. Each edit starts from latestArchive, so it builds on a copy whose save is still
 * running rather than on the stored one. The edit then goes through persistReview, which tags the
 * pending copy in unsettledArchives_ with a change number, saves it, and writes it back into
 * reviewHistory_ only if the archive is still there. After a successful save the edit queues a
 * sync mutation and records an event. reloadSyncedReviews replaces the history from the store,
 * then works out the current cards and the focus again.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/coaching/ProgressFocusStore.h"

#include <QPointer>

#include <algorithm>

namespace Corvale {

namespace {

// True only when the archive has a snapshot and that snapshot reports itself comparable, so
// archives without a snapshot are never counted.
bool hasComparableSnapshot(const ReviewArchive& archive)
{
    return archive.progressSnapshot() && archive.progressSnapshot()->isComparable();
}

// The types in IssueType order that are `focus` or the type of a card.
std::vector<IssueType> focusChoices(const std::vector<CoachingIssue>& cards, std::optional<IssueType> focus)
{
    std::vector<IssueType> types;
    for (const IssueType type : IssueType::allCases()) {
        const bool onCard = std::any_of(
            cards.begin(), cards.end(), [type](const CoachingIssue& issue) { return issue.type == type; });
        // Comparing the optional with a type is false when no focus is set. Each type is visited
        // once, so there are no duplicates. For example, cards of two types plus a focus of a
        // third give three types in allCases order.
        if (focus == type || onCard) {
            types.push_back(type);
        }
    }
    return types;
}

} // namespace

// Walks the ranked candidates in rank order, skipping dismissed IDs, until reviewCardLimit_ cards
// are collected. For example, with limit 3, candidates A, B, C and D, and B dismissed, the result
// is A, C, D. A limit of 0 or less gives no cards.
void AppCoordinator::refreshVisibleReview()
{
    std::vector<CoachingIssue> visible;
    for (const CoachingIssue& issue : rankedReviewCandidates_) {
        if (static_cast<int>(visible.size()) >= reviewCardLimit_) {
            break;
        }
        if (!dismissedReviewIssueIDs_.contains(issue.id)) {
            visible.push_back(issue);
        }
    }
    setDailyReview(std::move(visible));
}

// ---- Lookups

std::optional<ReviewArchive> AppCoordinator::archive(const Platform::Uuid& archiveID) const
{
    // Linear search by ID that returns a copy of the first match, or nothing when the ID is
    // absent.
    const auto found = std::find_if(reviewHistory_.begin(), reviewHistory_.end(),
        [&archiveID](const ReviewArchive& archive) { return archive.id() == archiveID; });
    return found == reviewHistory_.end() ? std::nullopt : std::optional(*found);
}

std::optional<ReviewArchive> AppCoordinator::currentReviewArchive() const
{
    // Empty both when no current ID is set and when that ID is no longer in the history.
    return currentReviewArchiveID_ ? archive(*currentReviewArchiveID_) : std::nullopt;
}

std::vector<ProgressSignal> AppCoordinator::currentProgressSignals() const
{
    const std::optional<ReviewArchive> current = currentReviewArchive();
    return current ? current->progressSignals() : std::vector<ProgressSignal> {};
}

bool AppCoordinator::isLatestReview(const Platform::Uuid& archiveID) const
{
    // Treats the front of reviewHistory_ as the latest review, which is where archiveCurrentReview
    // inserts new archives.
    return !reviewHistory_.empty() && reviewHistory_.front().id() == archiveID;
}

bool AppCoordinator::isHighlighted(const CoachingIssue& issue, const Platform::Uuid& archiveID) const
{
    const std::optional<ReviewArchive> found = archive(archiveID);
    return found && found->highlightedIssueIDs().contains(issue.id);
}

// ---- Progress

int AppCoordinator::comparableReviewCount() const
{
    // Counts over the whole history, the current archive included.
    return static_cast<int>(std::count_if(reviewHistory_.begin(), reviewHistory_.end(), hasComparableSnapshot));
}

// Counts comparable archives reviewed at or before the given one, including that one if it is
// comparable. The comparison is by reviewedAt, not by position, so archives with an equal time
// also count. An unknown ID gives 0.
int AppCoordinator::comparableReviewCount(const Platform::Uuid& throughArchiveID) const
{
    const std::optional<ReviewArchive> through = archive(throughArchiveID);
    if (!through) {
        return 0;
    }
    return static_cast<int>(
        std::count_if(reviewHistory_.begin(), reviewHistory_.end(), [&through](const ReviewArchive& archive) {
            return archive.reviewedAt() <= through->reviewedAt() && hasComparableSnapshot(archive);
        }));
}

QString AppCoordinator::progressLabel(const CoachingIssue& issue) const
{
    // This text is compared with ProgressAnalyzer's result below, so it has to match the
    // first-time status the analyzer returns.
    const QString firstTime = QStringLiteral("首次出现");
    const std::optional<ReviewArchive> current = currentReviewArchive();
    if (!current || !current->progressSnapshot()) {
        return firstTime;
    }
    // others collects the snapshots of every other archive. repeats counts the other archives that
    // hold any issue of the same type.
    std::vector<ProgressSnapshot> others;
    int repeats = 0;
    for (const ReviewArchive& archive : reviewHistory_) {
        if (archive.id() == current->id()) {
            continue;
        }
        if (archive.progressSnapshot()) {
            others.push_back(*archive.progressSnapshot());
        }
        // Every issue, dismissed ones too, and comparable or not.
        const auto& issues = archive.issues();
        if (std::any_of(issues.begin(), issues.end(), [&issue](const CoachingIssue& other) {
                return other.type == issue.type;
            })) {
            ++repeats;
        }
    }
    const QString status = ProgressAnalyzer::issueStatus(issue.type, current->progressSnapshot(), others);
    // The analyzer's status wins unless it is the first-time label and earlier archives do hold
    // this type. In that case the ordinal counts the current review too: a type found in two other
    // archives gives repeats 2 and the label with 3.
    if (status != firstTime || repeats == 0) {
        return status;
    }
    return QStringLiteral("第 %1 次出现").arg(repeats + 1);
}

// ---- Next focus

std::vector<IssueType> AppCoordinator::availableNextFocusTypes() const
{
    // Choices come from the cards shown now plus the set focus.
    return focusChoices(dailyReview_, nextFocusType_);
}

std::vector<IssueType> AppCoordinator::nextFocusOptions(const ReviewArchive& archive) const
{
    // Uses the archive's visible issues but the coordinator's current focus, not the focus stored
    // in that archive.
    return focusChoices(archive.visibleIssues(), nextFocusType_);
}

QCoro::Task<> AppCoordinator::setNextFocus(IssueType type)
{
    co_await updateNextFocus(type);
}

// A set focus is always among the choices, so it is never replaced here.
QCoro::Task<> AppCoordinator::keepNextFocusVisible()
{
    const std::vector<IssueType> choices = availableNextFocusTypes();
    if (choices.empty()) {
        // Choices are empty only when no focus is set and no card is shown. The empty focus is
        // still stored and persisted.
        co_await updateNextFocus(std::nullopt);
        co_return;
    }
    if (nextFocusType_ && std::find(choices.begin(), choices.end(), *nextFocusType_) != choices.end()) {
        co_return;
    }
    // With no focus set, picks the first type, in IssueType order, among the shown cards.
    co_await updateNextFocus(choices.front());
}

QCoro::Task<> AppCoordinator::updateNextFocus(std::optional<IssueType> type)
{
    // Memory and the focus store change first, so the choice holds even when there is no archive
    // to persist it or the save fails.
    setNextFocusType(type);
    storeNextFocus(type);
    // Targets the current review's archive and falls back to the newest one. With an empty history
    // nothing is persisted.
    const std::optional<Platform::Uuid> targetID = currentReviewArchiveID_
        ? currentReviewArchiveID_
        : (reviewHistory_.empty() ? std::nullopt : std::optional(reviewHistory_.front().id()));
    if (!targetID) {
        co_return;
    }
    std::optional<ReviewArchive> changed = latestArchive(*targetID);
    if (!changed) {
        co_return;
    }
    changed->setNextFocusType(type);
    const QPointer self(this);
    const bool saved = co_await persistReview(std::move(*changed));
    // The coordinator may have been destroyed during the save, and then nothing further is
    // touched.
    if (!self) {
        co_return;
    }
    // The sync mutation is queued only after the archive was saved.
    if (saved) {
        queueReviewSync(ReviewSyncMutationFactory::make(
            *targetID, QStringLiteral("focus"), std::nullopt, std::nullopt, std::nullopt, type, std::nullopt));
    }
    // Also when the seal failed: the focus itself has changed.
    // Event codes are lower case; camel-case raw values would be refused.
    record(type ? QStringLiteral("next_focus_selected_") + type->rawValue().toLower()
                : QStringLiteral("next_focus_cleared"));
}

void AppCoordinator::storeNextFocus(std::optional<IssueType> type)
{
    // Staging runs leave the focus store untouched.
    if (!backendReview_->isStaging()) {
        services_.stores.progressFocus.save(type);
    }
}

// ---- Dismissals and favourites

QCoro::Task<> AppCoordinator::dismissReviewIssue(CoachingIssue issue, IssueFeedback reason)
{
    stopPracticeSpeech();
    // With an archive, the archive path does the saving, the feedback, the refresh and the event.
    if (currentReviewArchiveID_) {
        co_await dismissArchivedIssue(std::move(issue), *currentReviewArchiveID_, reason);
        co_return;
    }
    // A review without archive, for example after its seal failed.
    std::set<Platform::Uuid> dismissed = dismissedReviewIssueIDs_;
    dismissed.insert(issue.id);
    setDismissedReviewIssueIDs(std::move(dismissed));
    if (!backendReview_->isStaging()) {
        services_.stores.feedback.record(reason, issue.type);
    }
    // The refresh must come first: keepNextFocusVisible reads dailyReview_ through
    // availableNextFocusTypes.
    refreshVisibleReview();
    const QPointer self(this);
    co_await keepNextFocusVisible();
    if (self) {
        // Event codes are lower case; camel-case raw values would be refused.
        record(QStringLiteral("review_issue_dismissed_") + reason.rawValue().toLower() + QLatin1Char('_')
            + issue.type.rawValue().toLower());
    }
}

QCoro::Task<> AppCoordinator::dismissArchivedIssue(
    CoachingIssue issue, Platform::Uuid archiveID, std::optional<IssueFeedback> reason)
{
    std::optional<ReviewArchive> changed = latestArchive(archiveID);
    if (!changed) {
        co_return;
    }
    std::set<Platform::Uuid> dismissed = changed->dismissedIssueIDs();
    // An issue already dismissed stops here, so there is no save, feedback, sync or event for a
    // duplicate.
    if (!dismissed.insert(issue.id).second) {
        co_return;
    }
    changed->setDismissedIssueIDs(std::move(dismissed));
    // A failed save records no feedback and leaves the on-screen dismissals as they were.
    if (!co_await persistReview(std::move(*changed))) {
        co_return;
    }
    // A dismissal without a reason skips the feedback store, but its sync mutation still carries
    // the empty reason.
    if (reason && !backendReview_->isStaging()) {
        services_.stores.feedback.record(*reason, issue.type);
    }
    queueReviewSync(ReviewSyncMutationFactory::make(
        archiveID, QStringLiteral("dismiss"), std::nullopt, issue.id, true, std::nullopt, reason));
    // False when no review is current, so only the current review's cards and focus are refreshed.
    if (archiveID == currentReviewArchiveID_) {
        std::set<Platform::Uuid> current = dismissedReviewIssueIDs_;
        current.insert(issue.id);
        setDismissedReviewIssueIDs(std::move(current));
        refreshVisibleReview();
        const QPointer self(this);
        co_await keepNextFocusVisible();
        if (!self) {
            co_return;
        }
    }
    // Recorded for current and older archives alike, unless the coordinator was destroyed during
    // the focus update.
    record(QStringLiteral("archived_review_issue_dismissed"));
}

QCoro::Task<> AppCoordinator::toggleHighlight(CoachingIssue issue, Platform::Uuid archiveID)
{
    std::optional<ReviewArchive> changed = latestArchive(archiveID);
    if (!changed) {
        co_return;
    }
    std::set<Platform::Uuid> highlighted = changed->highlightedIssueIDs();
    // insert reports whether the ID was new. New means highlight on; otherwise the ID is removed
    // and the highlight is off. That flag is sent in the sync.
    const bool selected = highlighted.insert(issue.id).second;
    if (!selected) {
        highlighted.erase(issue.id);
    }
    changed->setHighlightedIssueIDs(std::move(highlighted));
    if (!co_await persistReview(std::move(*changed))) {
        co_return;
    }
    queueReviewSync(ReviewSyncMutationFactory::make(
        archiveID, QStringLiteral("highlight"), std::nullopt, issue.id, selected, std::nullopt, std::nullopt));
    record(QStringLiteral("review_highlight_toggled"));
}

// ---- Writing a changed archive back

std::optional<ReviewArchive> AppCoordinator::latestArchive(const Platform::Uuid& archiveID) const
{
    // The archive must still be in the history; an unsettled copy alone is not enough.
    std::optional<ReviewArchive> stored = archive(archiveID);
    if (!stored) {
        return std::nullopt;
    }
    const auto unsettled = unsettledArchives_.find(archiveID);
    // Returns the copy from the newest pending save, so two quick edits build on each other
    // instead of the second dropping the first.
    return unsettled == unsettledArchives_.end() ? stored : std::optional(unsettled->second.first);
}

QCoro::Task<bool> AppCoordinator::persistReview(ReviewArchive archive)
{
    const Platform::Uuid archiveID = archive.id();
    // Change numbers rise with each call, and a newer save for the same ID replaces the earlier
    // pending entry.
    const quint64 change = ++archiveChanges_;
    unsettledArchives_.insert_or_assign(archiveID, std::pair(archive, change));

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
    const auto unsettled = unsettledArchives_.find(archiveID);
    // Removes the entry only if it is still this call's. For example, with saves 4 and 5 of one
    // archive in flight, save 4 finishing leaves entry 5 in place.
    if (unsettled != unsettledArchives_.end() && unsettled->second.second == change) {
        unsettledArchives_.erase(unsettled);
    }
    // The pending entry is already cleared, so a failed copy no longer shadows the stored archive.
    if (failure) {
        setReviewNotice(QStringLiteral("无法保存复盘卡片变更：") + localizedDescription(failure));
        record(QStringLiteral("review_archive_update_failed"));
        co_return false;
    }
    // The file was saved, but the history on screen is left alone while local data is
    // inaccessible.
    if (!isLocalDataAccessible()) {
        co_return false;
    }
    // Found again: the history may have been reloaded while sealing.
    std::vector<ReviewArchive> history = reviewHistory_;
    const auto entry = std::find_if(history.begin(), history.end(),
        [&archiveID](const ReviewArchive& stored) { return stored.id() == archiveID; });
    if (entry == history.end()) {
        // Deleted while it was being sealed: the seal may have written the
        // file again after the deletion, which would bring the review back
        // at the next launch.
        try {
            co_await services_.sessionStore.deleteReview(archiveID);
        } catch (...) {
            // Gone already, or unreadable: nothing more to undo.
        }
        // Returns false even though the save itself succeeded, so the caller skips its sync and
        // events.
        co_return false;
    }
    *entry = std::move(archive);
    // The history is replaced as a whole copy, not edited in place.
    setReviewHistory(std::move(history));
    co_return true;
}

// ---- After review sync

QCoro::Task<> AppCoordinator::reloadSyncedReviews()
{
    if (!isLocalDataAccessible()) {
        co_return;
    }
    const QPointer self(this);
    std::vector<ReviewArchive> reviews;
    try {
        // On failure the history stays as it was.
        reviews = co_await services_.sessionStore.allReviews();
    } catch (...) {
        record(QStringLiteral("review_sync_reload_failed"));
        co_return;
    }
    // Checked again because both the coordinator and data access may have changed during the load.
    if (!self || !isLocalDataAccessible()) {
        co_return;
    }
    setReviewHistory(std::move(reviews));
    if (currentReviewArchiveID_) {
        // If the current archive survived the reload, its cards, dismissals and shown review are
        // taken from it again; otherwise the current review is cleared.
        if (const std::optional<ReviewArchive> current = currentReviewArchive()) {
            setRankedReviewCandidates(current->issues());
            setDismissedReviewIssueIDs(current->dismissedIssueIDs());
            setDailyReview(current->visibleIssues());
        } else {
            setCurrentReviewArchiveID(std::nullopt);
            setDailyReview({});
            setRankedReviewCandidates({});
        }
    }
    // The focus follows the newest archive and overwrites any local choice. With an empty history
    // it is left unchanged.
    if (!reviewHistory_.empty()) {
        const std::optional<IssueType> newestFocus = reviewHistory_.front().nextFocusType();
        setNextFocusType(newestFocus);
        storeNextFocus(newestFocus);
    }
}

} // namespace Corvale
