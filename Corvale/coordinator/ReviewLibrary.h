#pragma once

#include "Corvale/cloud-review/ReviewSyncCoordinator.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/ReviewLibraryPage.h"
#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/ReviewSyncMutation.h"
#include "Platform/Uuid.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Corvale {

class AsyncSecureSessionStore;
struct AppStores;
class PracticeSpeechController;
class ReviewSettings;

// The saved reviews and the one on screen: the history (newest first), the
// current review's ranked issues and the cards they leave after dismissals,
// favourites, the next focus and the library's page. Every change of a
// saved review is sealed, then put into the history, then queued for review
// sync, then recorded; a failed seal changes nothing but reviewNotice.
//
// GUI thread only. Properties notify only on a real change, except the
// cards and the history, which notify on every assignment.
class ReviewLibrary final : public QObject {
    Q_OBJECT

    CORVALE_OBSERVED_ONCE(Corvale::ReviewLibraryPage, libraryPage, setLibraryPage)
    CORVALE_OBSERVED_ALWAYS(std::vector<Corvale::CoachingIssue>, dailyReview, setDailyReview)
    // Newest first.
    CORVALE_OBSERVED_ALWAYS(std::vector<Corvale::ReviewArchive>, reviewHistory, setReviewHistory)
    CORVALE_OBSERVED_ONCE(std::optional<Platform::Uuid>, currentReviewArchiveID, setCurrentReviewArchiveID)
    CORVALE_OBSERVED_ONCE(std::optional<Corvale::IssueType>, nextFocusType, setNextFocusType)
    CORVALE_OBSERVED_ONCE(QString, reviewSourceLabel, setReviewSourceLabel)
    CORVALE_OBSERVED_ONCE(QString, reviewScreeningLabel, setReviewScreeningLabel)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, reviewNotice, setReviewNotice)
    // Why the saved reviews could not be read (the keychain could not give
    // the key); absent once they have been.
    CORVALE_OBSERVED_ONCE(std::optional<QString>, reviewHistoryUnavailableReason, setReviewHistoryUnavailableReason)

public:
    // What the library uses; every reference must outlive it.
    struct Services {
        AsyncSecureSessionStore& sessionStore;
        AppStores& stores;
        // Whether the signed-in account may use the local data now.
        std::function<bool()> isLocalDataAccessible;
        // Whether the cloud review model in use is the staging one, whose
        // focus and feedback are not stored.
        std::function<bool()> isStaging;
        // The account that owns the local data, confirmed or remembered.
        std::function<std::optional<QString>()> localAccountID;
        // Queues one change for review sync and returns at once. Empty:
        // nothing is queued.
        std::function<void(
            ReviewSyncMutation mutation, QString accountID, std::weak_ptr<ReviewSyncCoordinator> reloader)>
            enqueueReviewSync;
    };

    // Reads the stored focus; the history is read by loadReviewHistory().
    // `settings` gives the card limit; dismissing a card stops
    // `practiceSpeech`.
    ReviewLibrary(Services services, const ReviewSettings& settings, PracticeSpeechController& practiceSpeech,
        QObject* parent = nullptr);

    // ---- Reading the history.
    // The stored reviews, then the focus of the newest when none is set.
    QCoro::Task<> loadReviewHistory();
    // Reads the stored reviews into the history unless a history was set
    // meanwhile (an archived review, a sync reload), which is newer. An
    // unreadable store reads as no reviews; where the keychain is what
    // stands in the way, reviewHistoryUnavailableReason says so. Reading
    // none replaces the history only with `replacesWithEmpty`.
    QCoro::Task<> readReviewHistory(bool replacesWithEmpty);
    // loadReviewHistory() once more when the keychain stood in the way of
    // the last read.
    QCoro::Task<> loadUnreadableHistory();
    // The stored reviews into the history; false, changing nothing, when
    // they cannot be read (reviewNotice says so) or the local data is no
    // longer the signed-in account's.
    QCoro::Task<bool> reloadHistoryForOutcome();
    // After review sync changed the store: the history, the current review
    // and the focus from what is stored now.
    QCoro::Task<> reloadSyncedReviews();
    // What review sync is handed; it reloads through the library while the
    // library lives.
    std::weak_ptr<ReviewSyncCoordinator> reviewSyncCoordinator() const { return reviewSyncReloader_; }

    // ---- Pages.
    // The page the user, the sidebar or a finished action opens. A history
    // the keychain stood in the way of is read again: the keyring may have
    // been unlocked since.
    void openPage(ReviewLibraryPage page);

    // ---- The current review.
    const std::vector<CoachingIssue>& rankedReviewCandidates() const noexcept { return rankedReviewCandidates_; }
    const std::set<Platform::Uuid>& dismissedReviewIssueIDs() const noexcept { return dismissedReviewIssueIDs_; }
    // The first reviewCardLimit ranked issues not dismissed.
    void refreshVisibleReview();
    // A new review is being made: the last one's notice goes.
    void beginReview() { setReviewNotice(std::nullopt); }
    // The local review of the run, not yet saved, on screen: its ranked
    // issues, labels and a notice about it.
    void presentLocalReview(
        std::vector<CoachingIssue> rankedIssues, QString screeningLabel, std::optional<QString> notice);
    // The next focus a new review is saved with: the one set, else the type
    // of its first card. It stands (and is stored) whether or not the
    // review can be saved.
    std::optional<IssueType> settleFocusForNewReview();
    // Seals a new review (the local one of a run) and puts it into the
    // history, in the place of an entry the history read meanwhile holds,
    // else at the front, then queues it for sync under `accountID` and
    // shows it as the current review when `isCurrent` says it is still the
    // open session's. Sealed while a deletion took the history, it is
    // deleted again. False when the seal failed (reviewNotice says why) or
    // the deletion took it; true, without showing it, when the local data
    // is no longer the signed-in account's.
    QCoro::Task<bool> archiveNewReview(
        ReviewArchive archive, std::optional<QString> accountID, std::function<bool()> isCurrent);
    // A saved review becomes the current one: its cards, labels and focus.
    void presentReview(const ReviewArchive& archive);
    // The workday goes on: the review is no longer the current one.
    void leaveCurrentReview() { setCurrentReviewArchiveID(std::nullopt); }
    // The session was reset: no current review and no notice.
    void forgetCurrentReview();
    // After a deletion of today's data: those reviews leave the history,
    // and the current one with them.
    void forgetDeletedReviews(const std::vector<Platform::Uuid>& reviewIDs);
    // After the settings were put back: the history read again (the task
    // returned), no current review, and the stored focus.
    QCoro::Task<> restoreDefaults();
    // Nothing saved and nothing on screen; the stored policy and focus go.
    void resetReviewHistory();

    // ---- Changes of saved reviews.
    QCoro::Task<> dismissReviewIssue(CoachingIssue issue, IssueFeedback reason);
    QCoro::Task<> dismissArchivedIssue(
        CoachingIssue issue, Platform::Uuid archiveID, std::optional<IssueFeedback> reason);
    QCoro::Task<> toggleHighlight(CoachingIssue issue, Platform::Uuid archiveID);
    QCoro::Task<> setNextFocus(IssueType type);
    // Queues `mutation` for the account that owns the local data, if any.
    void queueReviewSync(ReviewSyncMutation mutation);
    void enqueueReviewSync(ReviewSyncMutation mutation, const QString& accountID);

    // ---- Lookups.
    std::optional<ReviewArchive> archive(const Platform::Uuid& archiveID) const;
    std::optional<ReviewArchive> currentReviewArchive() const;
    std::vector<ProgressSignal> currentProgressSignals() const;
    // Archives whose snapshot is comparable; through an archive: those
    // reviewed no later than it (0 for an archive not in the history).
    int comparableReviewCount() const;
    int comparableReviewCount(const Platform::Uuid& throughArchiveID) const;
    // The types, in IssueType order, of the visible cards, plus the set focus.
    std::vector<IssueType> availableNextFocusTypes() const;
    std::vector<IssueType> nextFocusOptions(const ReviewArchive& archive) const;
    bool isLatestReview(const Platform::Uuid& archiveID) const;
    // How often the issue's type came up before the current review.
    QString progressLabel(const CoachingIssue& issue) const;
    bool isHighlighted(const CoachingIssue& issue, const Platform::Uuid& archiveID) const;

private:
    friend struct CoordinatorState;
    friend struct AppCoordinatorTestAccess;

    void setRankedReviewCandidates(std::vector<CoachingIssue> issues) { rankedReviewCandidates_ = std::move(issues); }
    void setDismissedReviewIssueIDs(std::set<Platform::Uuid> ids) { dismissedReviewIssueIDs_ = std::move(ids); }
    // Stores the focus unless the staging backend is in use.
    void storeNextFocus(std::optional<IssueType> type);
    // Puts `archive` in the place of its entry in the history, or at the
    // front when it has none.
    void placeInHistory(ReviewArchive archive);
    void adoptStoredNextFocus();
    QCoro::Task<> keepNextFocusVisible();
    QCoro::Task<> updateNextFocus(std::optional<IssueType> type);
    // Seals `archive` and puts it in the place of its history entry; false
    // when the seal failed or the entry went meanwhile.
    QCoro::Task<bool> persistReview(ReviewArchive archive);
    // The saved review as the last change handed to sealing left it; none
    // when the history no longer holds it.
    std::optional<ReviewArchive> latestArchive(const Platform::Uuid& archiveID) const;

    Services services_;
    const ReviewSettings& settings_;
    PracticeSpeechController& practiceSpeech_;
    // All issues of the current review, ranked.
    std::vector<CoachingIssue> rankedReviewCandidates_;
    std::set<Platform::Uuid> dismissedReviewIssueIDs_;
    // Raised by every assignment of reviewHistory, so start-up does not
    // overwrite a history set while it read the store.
    quint64 reviewHistoryAssignments_ = 0;
    // Raised by every reset of the history (a deletion of the local data),
    // so a review sealed meanwhile is not kept.
    quint64 historyResets_ = 0;
    std::shared_ptr<ReviewSyncCoordinator> reviewSyncReloader_;
    // Changes handed to sealing and not yet settled, by archive id, with the
    // number of the change: a second change of an archive builds on the
    // first even while the first is still being sealed.
    std::map<Platform::Uuid, std::pair<ReviewArchive, quint64>> unsettledArchives_;
    quint64 archiveChanges_ = 0;
};

} // namespace Corvale
