/*
 * Keeps the saved reviews in memory as a copy of the secure session store, together with the
 * review on screen, and writes every change back through that store. Reads go through
 * allReviews(); writes go through sealCatching(), then a fresh lookup in the history, then review
 * sync, then a diagnostic event. Every coroutine takes a QPointer before it awaits and checks it
 * afterwards, because the library may be destroyed while the store works. Three counters catch
 * what changed during an await: history assignments, history resets and archive changes.
 * unsettledArchives_ lets a second edit of an archive start from the first edit while the first is
 * still being sealed.
 */
#include "Corvale/coordinator/ReviewLibrary.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/SyncedReviewsReloader.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/coaching/ProgressAnalyzer.h"

#include <QPointer>

#include <algorithm>

namespace Corvale {

namespace {

// How a seal ended (a task cannot carry an exception_ptr as its value).
struct SealOutcome {
    // Null means the seal succeeded; callers test only this field.
    std::exception_ptr failure;
};

// Seals `archive` on the storage executor.
QCoro::Task<SealOutcome> sealCatching(AsyncSecureSessionStore& store, ReviewArchive archive)
{
    // Catching here, rather than in the caller, lets each caller check its QPointer before it acts
    // on the failure.
    try {
        co_await store.saveReview(std::move(archive));
    } catch (...) {
        co_return SealOutcome { std::current_exception() };
    }
    co_return SealOutcome {};
}

// Removes a review whose data was deleted while it was being sealed: the
// seal may have written the file again after the deletion, which would
// bring the review back at the next launch.
QCoro::Task<> removeResealed(AsyncSecureSessionStore& store, Platform::Uuid id)
{
    try {
        co_await store.deleteReview(id);
    } catch (...) {
        // Gone already, or unreadable: nothing more to undo.
    }
}

// A missing snapshot counts as not comparable. Both comparableReviewCount overloads use this as
// their predicate.
bool hasComparableSnapshot(const ReviewArchive& archive)
{
    return archive.progressSnapshot() && archive.progressSnapshot()->isComparable();
}

// The types in IssueType order that are `focus` or the type of a card.
std::vector<IssueType> focusChoices(const std::vector<CoachingIssue>& cards, std::optional<IssueType> focus)
{
    std::vector<IssueType> types;
    // The loop walks allCases, so the result follows that order and holds each type at most once.
    // For example, with allCases A, B, C, two cards of type C and focus A, the result is A, C.
    for (const IssueType type : IssueType::allCases()) {
        const bool onCard = std::any_of(
            cards.begin(), cards.end(), [type](const CoachingIssue& issue) { return issue.type == type; });
        // A focus with no card of its type is still included, so a set focus always remains among
        // the choices.
        if (focus == type || onCard) {
            types.push_back(type);
        }
    }
    return types;
}

} // namespace

ReviewLibrary::ReviewLibrary(
    Services services, const ReviewSettings& settings, PracticeSpeechController& practiceSpeech, QObject* parent)
    : QObject(parent)
    , libraryPage_(ReviewLibraryPage::workday())
    , dailyReview_()
    , reviewHistory_()
    , currentReviewArchiveID_()
    , nextFocusType_(services.stores.progressFocus.load())
    , reviewSourceLabel_(QStringLiteral("本机初步分析"))
    , reviewScreeningLabel_(QStringLiteral("本机筛选"))
    , reviewNotice_()
    , reviewHistoryUnavailableReason_()
    , services_(std::move(services))
    , settings_(settings)
    , practiceSpeech_(practiceSpeech)
    , reviewSyncReloader_(
          std::make_shared<SyncedReviewsReloader>([this] { runCoordinatorTaskDetached(reloadSyncedReviews()); }))
{
    // The history notifies on every assignment, so this counter rises even when the new history
    // has the same content; readReviewHistory compares it across its await.
    connect(this, &ReviewLibrary::reviewHistoryChanged, this, [this] { ++reviewHistoryAssignments_; });
}

// ---- Reading the history

QCoro::Task<> ReviewLibrary::loadReviewHistory()
{
    const QPointer self(this);
    // adoptStoredNextFocus reads reviewHistory_, so it runs only if this object still exists after
    // the read.
    co_await readReviewHistory(false);
    if (self) {
        adoptStoredNextFocus();
    }
}

QCoro::Task<> ReviewLibrary::readReviewHistory(bool replacesWithEmpty)
{
    const QPointer self(this);
    // Taken before the await. Any setReviewHistory during the read raises the counter, and then
    // the read's result is dropped.
    const quint64 assignmentsBefore = reviewHistoryAssignments_;
    std::vector<ReviewArchive> reviews;
    std::exception_ptr failure;
    try {
        reviews = co_await services_.sessionStore.allReviews();
    } catch (...) {
        // Read as no reviews.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A failure that is not a keychain failure leaves any earlier reason in place.
    if (!failure) {
        setReviewHistoryUnavailableReason(std::nullopt);
    } else if (isKeychainFailure(failure)) {
        // An empty history would read as if the reviews were gone.
        setReviewHistoryUnavailableReason(
            QStringLiteral("已保存的复盘暂时无法读取，并没有丢失：") + localizedDescription(failure));
    }
    // Example: the counter is 3 before the read and archiveNewReview places a review during it, so
    // the counter becomes 4 and the older read is dropped. Without replacesWithEmpty, an empty or
    // failed read keeps the history already shown.
    if (reviewHistoryAssignments_ == assignmentsBefore && (replacesWithEmpty || !reviews.empty())) {
        setReviewHistory(std::move(reviews));
    }
}

QCoro::Task<> ReviewLibrary::loadUnreadableHistory()
{
    // A reason is set only after a keychain failure, so an ordinary empty history is not read
    // again.
    if (reviewHistoryUnavailableReason_) {
        co_await loadReviewHistory();
    }
}

void ReviewLibrary::adoptStoredNextFocus()
{
    // The history is newest first, so the front holds the newest review's focus.
    const std::optional<IssueType> newestFocus
        = reviewHistory_.empty() ? std::nullopt : reviewHistory_.front().nextFocusType();
    // Staging always follows the newest review, even when it has no focus, and stores nothing.
    if (services_.isStaging()) {
        setNextFocusType(newestFocus);
        return;
    }
    // Otherwise it only fills a missing focus, so a focus read from the store in the constructor
    // wins over the newest review's.
    if (!nextFocusType_ && newestFocus) {
        setNextFocusType(newestFocus);
        services_.stores.progressFocus.save(newestFocus);
    }
}

QCoro::Task<bool> ReviewLibrary::reloadHistoryForOutcome()
{
    const QPointer self(this);
    std::vector<ReviewArchive> reviews;
    try {
        reviews = co_await services_.sessionStore.allReviews();
    } catch (...) {
        if (self) {
            setReviewNotice(QStringLiteral("复盘已保存，但暂时无法读取历史，请稍后再打开。"));
        }
        co_return false;
    }
    // self is checked before services_ is touched, because services_ is a member. Unlike
    // readReviewHistory, this ignores the assignment counter and replaces the history even with an
    // empty list.
    if (!self || !services_.isLocalDataAccessible()) {
        co_return false;
    }
    setReviewHistoryUnavailableReason(std::nullopt);
    setReviewHistory(std::move(reviews));
    co_return true;
}

// ---- Pages

void ReviewLibrary::openPage(ReviewLibraryPage page)
{
    setLibraryPage(std::move(page));
    // openPage does not wait; the task reads again only when the last read hit the keychain.
    runCoordinatorTaskDetached(loadUnreadableHistory());
}

// ---- The current review

void ReviewLibrary::refreshVisibleReview()
{
    std::vector<CoachingIssue> visible;
    for (const CoachingIssue& issue : rankedReviewCandidates_) {
        // The limit is checked before each candidate, so a limit of 0 gives no cards. Example:
        // limit 3, candidates a, b, c, d, e with b dismissed gives a, c, d.
        if (static_cast<int>(visible.size()) >= settings_.reviewCardLimit()) {
            break;
        }
        if (!dismissedReviewIssueIDs_.contains(issue.id)) {
            visible.push_back(issue);
        }
    }
    setDailyReview(std::move(visible));
}

void ReviewLibrary::presentLocalReview(
    std::vector<CoachingIssue> rankedIssues, QString screeningLabel, std::optional<QString> notice)
{
    setRankedReviewCandidates(std::move(rankedIssues));
    // Dismissals belong to the previous candidates, so they are cleared before the cards are
    // rebuilt.
    setDismissedReviewIssueIDs({});
    setReviewSourceLabel(QStringLiteral("本机初步分析"));
    setReviewScreeningLabel(std::move(screeningLabel));
    refreshVisibleReview();
    // Without a notice, any earlier notice stays in place.
    if (notice) {
        setReviewNotice(std::move(notice));
    }
}

std::optional<IssueType> ReviewLibrary::settleFocusForNewReview()
{
    std::optional<IssueType> focus = nextFocusType_;
    // Example: no focus is set and the first card has type X, so X is set and stored. With no
    // cards either, no focus is set and none is stored.
    if (!focus && !dailyReview_.empty()) {
        focus = dailyReview_.front().type;
    }
    setNextFocusType(focus);
    storeNextFocus(focus);
    return focus;
}

QCoro::Task<bool> ReviewLibrary::archiveNewReview(
    ReviewArchive archive, std::optional<QString> accountID, std::function<bool()> isCurrent)
{
    // Compared after the seal: resetReviewHistory raises the counter when the local data is
    // deleted during the seal.
    const quint64 resetsBefore = historyResets_;
    const QPointer self(this);
    // `archive` is passed as an lvalue, so the seal gets a copy and the archive stays usable
    // below.
    const std::exception_ptr failure = (co_await sealCatching(services_.sessionStore, archive)).failure;
    if (!self) {
        co_return false;
    }
    if (failure) {
        setReviewNotice(QStringLiteral("复盘已生成，但无法加密保存历史：") + localizedDescription(failure));
        Diagnostics::record(QStringLiteral("review_archive_save_failed"));
        co_return false;
    }
    // After an account switch while sealing, the history on screen belongs
    // to data this account may not see. The archive is on disk all the same:
    // its owner finds it in the history on their next sign-in, and its
    // upload waits in their own queue, so it is neither lost nor stranded.
    if (!services_.isLocalDataAccessible()) {
        // The review is queued for its owner but not placed in a history that this account may not
        // see.
        if (accountID) {
            enqueueReviewSync(ReviewSyncMutationFactory::creation(archive), *accountID);
        }
        Diagnostics::record(QStringLiteral("review_archive_saved_without_ownership"));
        co_return true;
    }
    if (historyResets_ != resetsBefore) {
        // The file was written after the reset, so it is deleted again.
        co_await removeResealed(services_.sessionStore, archive.id());
        co_return false;
    }
    placeInHistory(archive);
    if (accountID) {
        enqueueReviewSync(ReviewSyncMutationFactory::creation(archive), *accountID);
    }
    // A session opened meanwhile is not the one this review belongs to.
    if (isCurrent && isCurrent()) {
        setCurrentReviewArchiveID(archive.id());
    }
    Diagnostics::record(QStringLiteral("review_archive_saved_issues_%1").arg(archive.issues().size()));
    co_return true;
}

void ReviewLibrary::placeInHistory(ReviewArchive archive)
{
    // A history read while the review was sealed may hold it already.
    std::vector<ReviewArchive> history = reviewHistory_;
    // Matched by id through the projection; at most one entry is replaced.
    const auto entry = std::ranges::find(history, archive.id(), &ReviewArchive::id);
    if (entry != history.end()) {
        *entry = std::move(archive);
    } else {
        // Put at the front, because the history is newest first.
        history.insert(history.begin(), std::move(archive));
    }
    setReviewHistory(std::move(history));
}

void ReviewLibrary::presentReview(const ReviewArchive& archive)
{
    setCurrentReviewArchiveID(archive.id());
    setRankedReviewCandidates(archive.issues());
    setDismissedReviewIssueIDs(archive.dismissedIssueIDs());
    // Takes the archive's own visibleIssues rather than calling refreshVisibleReview.
    setDailyReview(archive.visibleIssues());
    setReviewSourceLabel(archive.sourceLabel());
    setReviewScreeningLabel(archive.screeningLabel());
    setReviewNotice(std::nullopt);
    setNextFocusType(archive.nextFocusType());
    // Storing it here keeps the stored focus in step with the review on screen, except in staging.
    storeNextFocus(archive.nextFocusType());
}

void ReviewLibrary::forgetCurrentReview()
{
    // The history and the focus stay; only the on-screen review is cleared.
    setCurrentReviewArchiveID(std::nullopt);
    setDailyReview({});
    setRankedReviewCandidates({});
    setDismissedReviewIssueIDs({});
    setReviewNotice(std::nullopt);
}

void ReviewLibrary::forgetDeletedReviews(const std::vector<Platform::Uuid>& reviewIDs)
{
    // Only what was deleted leaves the history: a review saved meanwhile
    // was written after the deletion and is still on disk.
    std::vector<ReviewArchive> kept = reviewHistory_;
    // Each remaining archive is checked against every deleted id by a linear search.
    std::erase_if(kept, [&reviewIDs](const ReviewArchive& archive) {
        return std::ranges::find(reviewIDs, archive.id()) != reviewIDs.end();
    });
    setReviewHistory(std::move(kept));
    // archive() searches the history already trimmed above; dismissed ids of a removed current
    // review are kept as they are.
    if (currentReviewArchiveID_ && !archive(*currentReviewArchiveID_)) {
        setCurrentReviewArchiveID(std::nullopt);
        setDailyReview({});
        setRankedReviewCandidates({});
    }
    setReviewNotice(std::nullopt);
}

QCoro::Task<> ReviewLibrary::restoreDefaults()
{
    // An unreadable store shows an empty history; the files stay.
    QCoro::Task<> reload = readReviewHistory(true);
    setCurrentReviewArchiveID(std::nullopt);
    setDailyReview({});
    setRankedReviewCandidates({});
    // The focus goes back to the stored value, not to the newest review's focus.
    setNextFocusType(services_.stores.progressFocus.load());
    co_await std::move(reload);
}

// ---- Lookups

std::optional<ReviewArchive> ReviewLibrary::archive(const Platform::Uuid& archiveID) const
{
    const auto found = std::find_if(reviewHistory_.begin(), reviewHistory_.end(),
        [&archiveID](const ReviewArchive& archive) { return archive.id() == archiveID; });
    // Returns a copy, so a caller can change it without touching the history.
    return found == reviewHistory_.end() ? std::nullopt : std::optional(*found);
}

std::optional<ReviewArchive> ReviewLibrary::currentReviewArchive() const
{
    return currentReviewArchiveID_ ? archive(*currentReviewArchiveID_) : std::nullopt;
}

std::vector<ProgressSignal> ReviewLibrary::currentProgressSignals() const
{
    const std::optional<ReviewArchive> current = currentReviewArchive();
    return current ? current->progressSignals() : std::vector<ProgressSignal> {};
}

bool ReviewLibrary::isLatestReview(const Platform::Uuid& archiveID) const
{
    // Only the front counts, because the history is newest first.
    return !reviewHistory_.empty() && reviewHistory_.front().id() == archiveID;
}

bool ReviewLibrary::isHighlighted(const CoachingIssue& issue, const Platform::Uuid& archiveID) const
{
    const std::optional<ReviewArchive> found = archive(archiveID);
    return found && found->highlightedIssueIDs().contains(issue.id);
}

// ---- Progress

int ReviewLibrary::comparableReviewCount() const
{
    return static_cast<int>(std::count_if(reviewHistory_.begin(), reviewHistory_.end(), hasComparableSnapshot));
}

int ReviewLibrary::comparableReviewCount(const Platform::Uuid& throughArchiveID) const
{
    const std::optional<ReviewArchive> through = archive(throughArchiveID);
    if (!through) {
        return 0;
    }
    // Counting is by reviewedAt, so the through archive itself and any archive with the same time
    // are included. Example: history at t3, t2, t1, all comparable, counted through t2 gives 2.
    return static_cast<int>(
        std::count_if(reviewHistory_.begin(), reviewHistory_.end(), [&through](const ReviewArchive& archive) {
            return archive.reviewedAt() <= through->reviewedAt() && hasComparableSnapshot(archive);
        }));
}

QString ReviewLibrary::progressLabel(const CoachingIssue& issue) const
{
    const QString firstTime = QStringLiteral("首次出现");
    const std::optional<ReviewArchive> current = currentReviewArchive();
    // Without a current review or its snapshot, the label is always the first-time one.
    if (!current || !current->progressSnapshot()) {
        return firstTime;
    }
    std::vector<ProgressSnapshot> others;
    int repeats = 0;
    // Other archives without a snapshot are left out of the analyzer's input but still count as
    // repeats.
    for (const ReviewArchive& archive : reviewHistory_) {
        if (archive.id() == current->id()) {
            continue;
        }
        if (archive.progressSnapshot()) {
            others.push_back(*archive.progressSnapshot());
        }
        // Every issue, dismissed ones too, and comparable or not.
        const auto& issues = archive.issues();
        if (std::any_of(issues.begin(), issues.end(),
                [&issue](const CoachingIssue& other) { return other.type == issue.type; })) {
            ++repeats;
        }
    }
    const QString status = ProgressAnalyzer::issueStatus(issue.type, current->progressSnapshot(), others);
    // The count is used only when the analyzer returns the first-time text. Example: first-time
    // text and two earlier reviews of the type give "第 3 次出现".
    if (status != firstTime || repeats == 0) {
        return status;
    }
    return QStringLiteral("第 %1 次出现").arg(repeats + 1);
}

// ---- Next focus

std::vector<IssueType> ReviewLibrary::availableNextFocusTypes() const
{
    return focusChoices(dailyReview_, nextFocusType_);
}

std::vector<IssueType> ReviewLibrary::nextFocusOptions(const ReviewArchive& archive) const
{
    // The options come from the given archive's cards, but the focus added is the library's
    // current one, not the archive's.
    return focusChoices(archive.visibleIssues(), nextFocusType_);
}

QCoro::Task<> ReviewLibrary::setNextFocus(IssueType type)
{
    co_await updateNextFocus(type);
}

// A set focus is always among the choices, so it is never replaced here.
QCoro::Task<> ReviewLibrary::keepNextFocusVisible()
{
    const std::vector<IssueType> choices = availableNextFocusTypes();
    // Example: no cards and no focus set, so the focus is cleared. With cards of types A, B and
    // focus C not among them, A becomes the focus.
    if (choices.empty()) {
        co_await updateNextFocus(std::nullopt);
        co_return;
    }
    if (nextFocusType_ && std::find(choices.begin(), choices.end(), *nextFocusType_) != choices.end()) {
        co_return;
    }
    co_await updateNextFocus(choices.front());
}

QCoro::Task<> ReviewLibrary::updateNextFocus(std::optional<IssueType> type)
{
    // The focus is set and stored before the seal, so it stands even if the seal fails.
    setNextFocusType(type);
    storeNextFocus(type);
    // The target is the current review, else the newest one; with an empty history only the
    // setting changes.
    const std::optional<Platform::Uuid> targetID = currentReviewArchiveID_
        ? currentReviewArchiveID_
        : (reviewHistory_.empty() ? std::nullopt : std::optional(reviewHistory_.front().id()));
    if (!targetID) {
        co_return;
    }
    // Builds on a change still being sealed, so it does not undo a dismissal in flight.
    std::optional<ReviewArchive> changed = latestArchive(*targetID);
    if (!changed) {
        co_return;
    }
    changed->setNextFocusType(type);
    const QPointer self(this);
    const bool saved = co_await persistReview(std::move(*changed));
    if (!self) {
        co_return;
    }
    // Sync hears of the change only when the archive was sealed and is still in the history.
    if (saved) {
        queueReviewSync(ReviewSyncMutationFactory::make(
            *targetID, QStringLiteral("focus"), std::nullopt, std::nullopt, std::nullopt, type, std::nullopt));
    }
    // Also when the seal failed: the focus itself has changed.
    // Event codes are lower case; camel-case raw values would be refused.
    Diagnostics::record(type ? QStringLiteral("next_focus_selected_") + type->rawValue().toLower()
                             : QStringLiteral("next_focus_cleared"));
}

void ReviewLibrary::storeNextFocus(std::optional<IssueType> type)
{
    if (!services_.isStaging()) {
        services_.stores.progressFocus.save(type);
    }
}

// ---- Dismissals and favourites

QCoro::Task<> ReviewLibrary::dismissReviewIssue(CoachingIssue issue, IssueFeedback reason)
{
    // Stops speech first, so a card that is leaving the screen does not keep speaking.
    practiceSpeech_.stopPracticeSpeech();
    if (currentReviewArchiveID_) {
        co_await dismissArchivedIssue(std::move(issue), *currentReviewArchiveID_, reason);
        co_return;
    }
    // A review without archive, for example after its seal failed.
    std::set<Platform::Uuid> dismissed = dismissedReviewIssueIDs_;
    dismissed.insert(issue.id);
    setDismissedReviewIssueIDs(std::move(dismissed));
    if (!services_.isStaging()) {
        services_.stores.feedback.record(reason, issue.type);
    }
    refreshVisibleReview();
    const QPointer self(this);
    // This may seal the newest review's focus; self is checked afterwards.
    co_await keepNextFocusVisible();
    if (self) {
        // Event codes are lower case; camel-case raw values would be refused.
        Diagnostics::record(QStringLiteral("review_issue_dismissed_") + reason.rawValue().toLower() + QLatin1Char('_')
            + issue.type.rawValue().toLower());
    }
}

QCoro::Task<> ReviewLibrary::dismissArchivedIssue(
    CoachingIssue issue, Platform::Uuid archiveID, std::optional<IssueFeedback> reason)
{
    std::optional<ReviewArchive> changed = latestArchive(archiveID);
    if (!changed) {
        co_return;
    }
    std::set<Platform::Uuid> dismissed = changed->dismissedIssueIDs();
    // A repeated dismissal returns here, so no feedback or sync is recorded twice.
    if (!dismissed.insert(issue.id).second) {
        co_return;
    }
    changed->setDismissedIssueIDs(std::move(dismissed));
    if (!co_await persistReview(std::move(*changed))) {
        co_return;
    }
    // Feedback is recorded only after a successful seal; a dismissal without a reason records
    // none.
    if (reason && !services_.isStaging()) {
        services_.stores.feedback.record(*reason, issue.type);
    }
    queueReviewSync(ReviewSyncMutationFactory::make(
        archiveID, QStringLiteral("dismiss"), std::nullopt, issue.id, true, std::nullopt, reason));
    // An optional compared with a Uuid is false while there is no current review; an archived
    // review that is not current keeps the on-screen cards as they are.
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
    Diagnostics::record(QStringLiteral("archived_review_issue_dismissed"));
}

QCoro::Task<> ReviewLibrary::toggleHighlight(CoachingIssue issue, Platform::Uuid archiveID)
{
    std::optional<ReviewArchive> changed = latestArchive(archiveID);
    if (!changed) {
        co_return;
    }
    std::set<Platform::Uuid> highlighted = changed->highlightedIssueIDs();
    // insert fails when the id is already present, so the issue is removed instead. selected tells
    // sync which way the toggle went.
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
    Diagnostics::record(QStringLiteral("review_highlight_toggled"));
}

// ---- Writing a changed archive back

std::optional<ReviewArchive> ReviewLibrary::latestArchive(const Platform::Uuid& archiveID) const
{
    std::optional<ReviewArchive> stored = archive(archiveID);
    // The history decides whether the review exists, so an unsettled copy of an archive that has
    // been removed is never returned.
    if (!stored) {
        return std::nullopt;
    }
    const auto unsettled = unsettledArchives_.find(archiveID);
    // Example: dismissing a and then b in quick succession. The second call gets the copy holding
    // a, so both dismissals are sealed.
    return unsettled == unsettledArchives_.end() ? stored : std::optional(unsettled->second.first);
}

QCoro::Task<bool> ReviewLibrary::persistReview(ReviewArchive archive)
{
    const Platform::Uuid archiveID = archive.id();
    // Each call takes a new number, so a later change of the same archive replaces the earlier
    // entry.
    const quint64 change = ++archiveChanges_;
    unsettledArchives_.insert_or_assign(archiveID, std::pair(archive, change));

    const QPointer self(this);
    const std::exception_ptr failure = (co_await sealCatching(services_.sessionStore, archive)).failure;
    if (!self) {
        co_return false;
    }
    const auto unsettled = unsettledArchives_.find(archiveID);
    // Erased only if no newer change took the slot. Example: changes 5 and 6 of one archive; when
    // 5 finishes first it finds 6 and leaves the entry.
    if (unsettled != unsettledArchives_.end() && unsettled->second.second == change) {
        unsettledArchives_.erase(unsettled);
    }
    if (failure) {
        setReviewNotice(QStringLiteral("无法保存复盘卡片变更：") + Corvale::localizedDescription(failure));
        Diagnostics::record(QStringLiteral("review_archive_update_failed"));
        co_return false;
    }
    // Sealed but not placed: this history is no longer the signed-in account's.
    if (!services_.isLocalDataAccessible()) {
        co_return false;
    }
    // Found again: the history may have been reloaded while sealing.
    std::vector<ReviewArchive> history = reviewHistory_;
    const auto entry = std::find_if(
        history.begin(), history.end(), [&archiveID](const ReviewArchive& stored) { return stored.id() == archiveID; });
    // The entry went during the seal, for example through a deletion, so the rewritten file is
    // removed again.
    if (entry == history.end()) {
        co_await removeResealed(services_.sessionStore, archiveID);
        co_return false;
    }
    *entry = std::move(archive);
    setReviewHistory(std::move(history));
    co_return true;
}

// ---- After review sync

QCoro::Task<> ReviewLibrary::reloadSyncedReviews()
{
    // Checked before the read and again after it, because the account may change during the read.
    if (!services_.isLocalDataAccessible()) {
        co_return;
    }
    const QPointer self(this);
    std::vector<ReviewArchive> reviews;
    try {
        reviews = co_await services_.sessionStore.allReviews();
    } catch (...) {
        Diagnostics::record(QStringLiteral("review_sync_reload_failed"));
        co_return;
    }
    if (!self || !services_.isLocalDataAccessible()) {
        co_return;
    }
    setReviewHistoryUnavailableReason(std::nullopt);
    setReviewHistory(std::move(reviews));
    if (currentReviewArchiveID_) {
        // The current review is rebuilt from the stored copy, taking in dismissals made on other
        // devices; if it is gone from the store, it is cleared.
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
    // Unlike adoptStoredNextFocus, the newest review's focus replaces a focus already set, even
    // with none. An empty history leaves the focus as it is.
    if (!reviewHistory_.empty()) {
        const std::optional<IssueType> newestFocus = reviewHistory_.front().nextFocusType();
        setNextFocusType(newestFocus);
        storeNextFocus(newestFocus);
    }
}

void ReviewLibrary::resetReviewHistory()
{
    // Raised first, so every seal still in flight sees the reset when it finishes.
    ++historyResets_;
    services_.stores.coachingPolicy.clear();
    services_.stores.progressFocus.clear();
    setNextFocusType(std::nullopt);
    setReviewHistory({});
    setCurrentReviewArchiveID(std::nullopt);
    setDailyReview({});
    setRankedReviewCandidates({});
    setDismissedReviewIssueIDs({});
    setReviewNotice(std::nullopt);
    setReviewHistoryUnavailableReason(std::nullopt);
}

// ---- Review sync

void ReviewLibrary::enqueueReviewSync(ReviewSyncMutation mutation, const QString& accountID)
{
    // An empty function means nothing is queued.
    if (services_.enqueueReviewSync) {
        services_.enqueueReviewSync(std::move(mutation), accountID, reviewSyncReloader_);
    }
}

void ReviewLibrary::queueReviewSync(ReviewSyncMutation mutation)
{
    // Without an owning account the change is dropped.
    if (const std::optional<QString> accountID = services_.localAccountID()) {
        enqueueReviewSync(std::move(mutation), *accountID);
    }
}

} // namespace Corvale
