/*
 * Checks how the coordinator turns a review into an archive and how it takes in cloud review
 * outcomes. ArchiveTest opens a session with six turns and four ranked issues, two of them visible
 * as cards. It calls archiveCurrentReview and inspects the history, the sealed store, queued sync
 * mutations, the stored focus and emitted events, including what happens when sealing fails or the
 * session or account changes meanwhile. BackendOutcomeTest stores an older archive and leaves a
 * session finishing. It imports cloud archives into the store and feeds outcomes to
 * acceptBackendOutcome, which reloads history and may present the archive as the current review.
 * The last tests check the recovery entry points with nothing to recover.
 */
#include "OutcomesHarness.h"

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/testing/SealedStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorOutcomesTests {

using Access = AppCoordinatorOutcomesTestAccess;

// A coordinator with a session under review: turns, ranked issues and the
// visible cards, as the review run leaves them before it archives.
class ArchiveTest : public ::testing::Test {
protected:
    // Environment supplying the clock, stores, account, queued syncs and recorded events the tests
    // inspect.
    OutcomesEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    // One hour before the environment's clock, so the archive's workday start and review time
    // differ.
    Platform::json::Date startedAt = environment.clock.now() - std::chrono::hours(1);
    std::vector<SpeechTurn> turns = makeTurns(6, startedAt);
    // Two grammar issues, so the first card's type is grammar and also appears twice in the
    // archive.
    std::vector<CoachingIssue> issues { makeIssue(IssueType::grammar), makeIssue(IssueType::clarity),
        makeIssue(IssueType::concision), makeIssue(IssueType::grammar) };

    // Sign-in comes before launch, so the confirmed account is user-1 when syncs are queued.
    // refreshVisibleReview runs after the card limit is set to 2, so dailyReview holds two of the
    // four candidates. The focus is cleared so archiving must choose one itself. markEvents runs
    // last, so setup events are not counted.
    void SetUp() override
    {
        environment.signIn(QStringLiteral("user-1"));
        coordinator = environment.launchWithSync();
        AppCoordinatorTestAccess::openSession(*coordinator, startedAt, turns);
        CoordinatorState::setTurnsForReview(*coordinator, turns);
        AppCoordinatorTestAccess::setRankedReviewCandidates(*coordinator, issues);
        CoordinatorState::setReviewCardLimit(*coordinator, 2);
        coordinator->refreshVisibleReview();
        CoordinatorState::setReviewSourceLabel(*coordinator, QStringLiteral("本机复盘"));
        CoordinatorState::setReviewScreeningLabel(*coordinator, QStringLiteral("规则筛选"));
        CoordinatorState::setReviewCandidateCount(*coordinator, 7);
        CoordinatorState::setNextFocusType(*coordinator, std::nullopt);
        environment.markEvents();
    }
};

TEST_F(ArchiveTest, SealsEveryFieldIntoANewArchiveAtTheHeadAndQueuesItsCreation)
{
    // An earlier archive with a progress snapshot, 30 hours old, so the new archive's signals are
    // computed against its snapshot.
    const ReviewArchive earlier
        = makeArchive(environment.clock.now() - std::chrono::hours(30), {}, makeSnapshot(true, { IssueType::grammar }));
    CoordinatorState::setReviewHistory(*coordinator, { earlier });
    const Platform::json::Date reviewedAt = environment.clock.now();

    // The archive is expected at the head of the history, with the earlier one pushed to the back.
    ASSERT_TRUE(runTask(Access::archiveCurrentReview(*coordinator)));

    ASSERT_EQ(coordinator->reviewHistory().size(), 2u);
    const ReviewArchive& archive = coordinator->reviewHistory().front();
    EXPECT_EQ(coordinator->reviewHistory().back().id(), earlier.id());
    EXPECT_EQ(coordinator->currentReviewArchiveID(), archive.id());
    EXPECT_EQ(archive.sessionID(), AppCoordinatorTestAccess::activeSessionID(*coordinator));
    EXPECT_EQ(archive.workdayStartedAt(), startedAt);
    EXPECT_EQ(archive.reviewedAt(), reviewedAt);
    EXPECT_EQ(archive.sourceLabel(), QStringLiteral("本机复盘"));
    EXPECT_EQ(archive.screeningLabel(), QStringLiteral("规则筛选"));
    EXPECT_EQ(archive.candidateCount(), 7);
    EXPECT_EQ(archive.policyRevision(), environment.stores.coachingPolicy.load().revision);
    // All four ranked issues are archived, not just the two visible cards.
    EXPECT_EQ(issueIDs(archive.issues()), issueIDs(issues));
    EXPECT_TRUE(archive.dismissedIssueIDs().empty());
    EXPECT_TRUE(archive.highlightedIssueIDs().empty());
    EXPECT_EQ(archive.visibleIssueLimit(), 2);
    // The snapshot is computed from the session's turns and issues under the stored coaching
    // policy's local settings.
    EXPECT_EQ(archive.progressSnapshot(),
        ProgressAnalyzer::snapshot(turns, issues, environment.stores.coachingPolicy.load().local));
    EXPECT_EQ(archive.progressSignals(),
        ProgressAnalyzer::progressSignals(*archive.progressSnapshot(), { *earlier.progressSnapshot() }, std::nullopt));
    // No focus was set: the first visible card's type.
    EXPECT_EQ(archive.nextFocusType(), std::optional<IssueType>(IssueType::grammar));
    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::grammar));
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::grammar));
    EXPECT_FALSE(archive.backendReceipt().has_value());

    const std::optional<ReviewArchive> stored = Corvale::testing::sealedStore().review(archive.id());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->toJson(), archive.toJson());

    // Exactly one create mutation for user-1 carrying the whole archive; the per-issue and focus
    // fields stay empty.
    ASSERT_EQ(environment.queued.size(), 1u);
    const QueuedSync& sync = environment.queued.front();
    EXPECT_EQ(sync.accountID, QStringLiteral("user-1"));
    EXPECT_EQ(sync.mutation.kind, QStringLiteral("create"));
    EXPECT_EQ(sync.mutation.reviewID, archive.id());
    ASSERT_TRUE(sync.mutation.archive.has_value());
    EXPECT_EQ(sync.mutation.archive->toJson(), archive.toJson());
    EXPECT_FALSE(
        sync.mutation.issueID || sync.mutation.selected || sync.mutation.focusType || sync.mutation.feedbackReason);
    // The count in the event name is the four archived issues, not the two visible cards.
    EXPECT_EQ(environment.newEvents(), QStringList { "review_archive_saved_issues_4" });
}

TEST_F(ArchiveTest, KeepsAChosenFocusAndPassesItToTheSignals)
{
    // A focus set before archiving is kept as is, not replaced by the first card's type.
    CoordinatorState::setNextFocusType(*coordinator, IssueType::concision);

    ASSERT_TRUE(runTask(Access::archiveCurrentReview(*coordinator)));

    EXPECT_EQ(coordinator->reviewHistory().front().nextFocusType(), std::optional<IssueType>(IssueType::concision));
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::concision));
}

TEST_F(ArchiveTest, WithoutCardsOrFocusTheFocusStaysEmptyAndItsStoredKeyGoes)
{
    // A stored focus from earlier, which archiving without cards or a chosen focus must remove.
    environment.stores.progressFocus.save(IssueType::grammar);
    AppCoordinatorTestAccess::setRankedReviewCandidates(*coordinator, {});
    coordinator->refreshVisibleReview();

    ASSERT_TRUE(runTask(Access::archiveCurrentReview(*coordinator)));

    EXPECT_FALSE(coordinator->reviewHistory().front().nextFocusType().has_value());
    EXPECT_FALSE(environment.stores.progressFocus.load().has_value());
    // The event name counts zero issues here.
    EXPECT_EQ(environment.newEvents(), QStringList { "review_archive_saved_issues_0" });
}

TEST_F(ArchiveTest, TheSealComesBeforeTheHistoryWhichComesBeforeTheSyncWhichComesBeforeTheEvent)
{
    // Records each step in the order it happens, so one list comparison checks the whole sequence.
    QStringList steps;
    // When the history changes, the handler checks whether the new head is already in the sealed
    // store, which proves the seal came first.
    QObject::connect(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged, coordinator.get(), [&] {
        const Platform::Uuid id = coordinator->reviewHistory().front().id();
        steps.append(
            Corvale::testing::sealedStore().review(id) ? QStringLiteral("sealed, history") : QStringLiteral("history"));
    });
    environment.onQueue = [&](const ReviewSyncMutation&) { steps.append(QStringLiteral("sync")); };

    runTask(Access::archiveCurrentReview(*coordinator));
    // Events are appended last, after archiving returns, so they come after the sync step.
    steps.append(environment.newEvents());

    EXPECT_EQ(steps, (QStringList { "sealed, history", "sync", "review_archive_saved_issues_4" }));
}

TEST_F(ArchiveTest, AFailedSealChangesNeitherHistoryNorSyncAndSaysWhy)
{
    // A current archive ID from before, which a failed seal must leave in place.
    const Platform::Uuid previous = Platform::Uuid::random();
    CoordinatorState::setCurrentReviewArchiveID(*coordinator, previous);
    NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);
    environment.failSealing();

    EXPECT_FALSE(runTask(Access::archiveCurrentReview(*coordinator)));

    EXPECT_EQ(historyChanges.count(), 0);
    EXPECT_TRUE(coordinator->reviewHistory().empty());
    EXPECT_TRUE(environment.queued.empty());
    EXPECT_EQ(coordinator->currentReviewArchiveID(), previous);
    ASSERT_TRUE(coordinator->reviewNotice().has_value());
    // The notice keeps its fixed prefix and adds the failure's reason, hence it is longer than the
    // prefix.
    EXPECT_TRUE(coordinator->reviewNotice()->startsWith(QStringLiteral("复盘已生成，但无法加密保存历史：")));
    EXPECT_GT(coordinator->reviewNotice()->size(), QStringLiteral("复盘已生成，但无法加密保存历史：").size());
    EXPECT_EQ(environment.newEvents(), QStringList { "review_archive_save_failed" });
    // The focus was chosen before the seal and stands.
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::grammar));
    // The review stays on screen.
    EXPECT_EQ(coordinator->dailyReview().size(), 2u);
}

TEST_F(ArchiveTest, WithoutASessionOrItsStartNothingHappens)
{
    // Two cases: a coordinator that never opened a session, and the fixture's session with its
    // start time cleared.
    struct Case {
        const char* name;
        bool clearsSession;
    };
    for (const Case& scenario : { Case { "no start time", false }, Case { "no session", true } }) {
        SCOPED_TRACE(scenario.name);
        if (scenario.clearsSession) {
            // A separate environment, because the fixture's coordinator already has an open
            // session.
            OutcomesEnvironment other;
            auto fresh = other.launchWithSync();
            other.markEvents();
            EXPECT_FALSE(runTask(Access::archiveCurrentReview(*fresh)));
            EXPECT_TRUE(fresh->reviewHistory().empty());
            EXPECT_TRUE(other.newEvents().isEmpty());
            continue;
        }
        // The fixture's session stays open, but without a start time archiving refuses, leaves no
        // notice and chooses no focus.
        CoordinatorState::setStartedAt(*coordinator, std::nullopt);
        EXPECT_FALSE(runTask(Access::archiveCurrentReview(*coordinator)));
        EXPECT_TRUE(coordinator->reviewHistory().empty());
        EXPECT_FALSE(coordinator->reviewNotice().has_value());
        EXPECT_FALSE(coordinator->nextFocusType().has_value());
        EXPECT_TRUE(environment.queued.empty());
        EXPECT_TRUE(environment.newEvents().isEmpty());
    }
}

TEST_F(ArchiveTest, WhatChangesWhileTheArchiveIsSealedIsRespected)
{
    // Each case runs in its own environment, so the queue and history start empty.
    struct Case {
        const char* name;
        bool newSession;
        bool accountSwitch;
        std::size_t historySize;
        bool becomesCurrent;
    };
    // A new session keeps its own screen; another account does not see
    // this data, so nothing of it is shown to that account, but the review
    // stays its owner's: on disk and queued for the owner, never for the
    // account now signed in.
    const Case cases[] = {
        { "another session opened", true, false, 1, false },
        { "another account signed in", false, true, 0, false },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        OutcomesEnvironment other;
        other.signIn(QStringLiteral("user-1"));
        auto sealing = other.launchWithSync();
        AppCoordinatorTestAccess::openSession(*sealing, startedAt, turns);
        AppCoordinatorTestAccess::setRankedReviewCandidates(*sealing, issues);

        // Holds storage while the case opens a new session or switches account, so the change
        // lands during the seal; release lets the seal finish.
        auto hold = std::make_unique<StorageHold>();
        auto archived = Access::archiveCurrentReview(*sealing);
        if (scenario.newSession) {
            AppCoordinatorTestAccess::openSession(*sealing, other.clock.now(), {});
        }
        if (scenario.accountSwitch) {
            other.switchAccount(QStringLiteral("user-2"));
        }
        hold->release();

        EXPECT_TRUE(runTask(std::move(archived)));
        // A new session keeps its own screen: the archive joins its history but is not made
        // current. After an account switch the history stays empty.
        EXPECT_EQ(sealing->reviewHistory().size(), scenario.historySize);
        EXPECT_EQ(sealing->currentReviewArchiveID().has_value(), scenario.becomesCurrent);
        // Either way exactly one archive is sealed, and its creation is queued for user-1, the
        // owner, not the newly signed-in account.
        const std::vector<ReviewArchive> stored = Corvale::testing::sealedStore().allReviews();
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(other.queued.size(), 1u);
        EXPECT_EQ(other.queued.front().accountID, QStringLiteral("user-1"));
        EXPECT_EQ(other.queued.front().mutation.reviewID, stored.front().id());
    }
}

TEST_F(ArchiveTest, WithoutAConfirmedAccountTheArchiveIsKeptButNotQueued)
{
    // Only a remembered account ID is left, with no confirmed one.
    environment.account.confirmedAccountID.reset();
    environment.account.rememberedAccountID = QStringLiteral("user-1");

    ASSERT_TRUE(runTask(Access::archiveCurrentReview(*coordinator)));

    // The archive still joins the history, but nothing is queued without a confirmed account.
    EXPECT_EQ(coordinator->reviewHistory().size(), 1u);
    EXPECT_TRUE(environment.queued.empty());
}

// ---- Cloud outcomes

class BackendOutcomeTest : public ::testing::Test {
protected:
    // Environment shared by all cases of a test, so looping tests reset its queue and events
    // themselves.
    OutcomesEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    Platform::json::Date startedAt = environment.clock.now() - std::chrono::hours(2);
    // Stored before launch, so the history starts with just this archive.
    ReviewArchive older
        = makeArchive(environment.clock.now() - std::chrono::hours(20), { makeIssue(IssueType::clarity) });

    // The session is left finishing with a notice shown, so the tests can see what an accepted
    // outcome completes and clears.
    void SetUp() override
    {
        environment.signIn(QStringLiteral("user-1"));
        storeArchives({ older });
        coordinator = environment.launchWithSync();
        AppCoordinatorTestAccess::openSession(*coordinator, startedAt, makeTurns(3, startedAt));
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::finishing);
        CoordinatorState::setReviewNotice(*coordinator, QStringLiteral("云端暂时不可用"));
        environment.markEvents();
    }

    // A cloud archive of `sessionID` imported into the store, as the
    // cloud-review workflow leaves it.
    ReviewArchive importCloudArchive(Platform::Uuid sessionID)
    {
        // Four issues. The first, directness, is dismissed, and the archive's card limit of 2
        // leaves grammar and clarity visible.
        std::vector<CoachingIssue> cloudIssues { makeIssue(IssueType::directness), makeIssue(IssueType::grammar),
            makeIssue(IssueType::clarity), makeIssue(IssueType::concision) };
        // Each import newer than the last, so the store's order is known.
        ++imports;
        // The first import is one second after the clock's now and the second is two seconds
        // after, so each new import sorts first in the history.
        ReviewArchive archive = makeArchive(environment.clock.now() + std::chrono::seconds(imports), cloudIssues,
            std::nullopt, IssueType::directness, sessionID, 2);
        archive.setDismissedIssueIDs({ cloudIssues.front().id });
        storeArchives({ archive });
        return archive;
    }

    // Dereferences the active session ID, so it needs a session already open, as SetUp ensures.
    Platform::Uuid sessionID() const { return *AppCoordinatorTestAccess::activeSessionID(*coordinator); }

private:
    // Counts imports so each archive's timestamp is distinct.
    int imports = 0;
};

// None of these three outcomes names an archive. Even with a cloud archive already in the store,
// the history is not reloaded and stays at the older archive alone.
TEST_F(BackendOutcomeTest, OutcomesThatNameNoArchiveChangeNothing)
{
    // A pending journal, a terminal task and an empty outcome.
    const std::vector<BackendReviewRunOutcome> outcomes { BackendReviewRunOutcome::pending(BackendReviewJournal {}),
        BackendReviewRunOutcome::terminal(BackendReviewTask {}), BackendReviewRunOutcome::empty() };
    importCloudArchive(sessionID());
    for (const BackendReviewRunOutcome& outcome : outcomes) {
        NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);

        EXPECT_FALSE(runTask(Access::acceptBackendOutcome(*coordinator, outcome, true)));

        EXPECT_EQ(historyChanges.count(), 0);
        EXPECT_EQ(historyIDs(*coordinator), std::vector { older.id() });
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::finishing);
    }
    EXPECT_TRUE(environment.queued.empty());
    EXPECT_TRUE(environment.newEvents().isEmpty());
}

// Whether an outcome reports a new save or an earlier one, the archive is read back from the
// reloaded store. Only a new save with a local account queues a creation.
TEST_F(BackendOutcomeTest, ANamedArchiveIsTakenFromTheReloadedStoreAndQueuedOnlyWhenNewlySaved)
{
    struct Case {
        const char* name;
        bool saved;
        bool hasLocalAccount;
        bool queuesCreation;
    };
    const Case cases[] = {
        { "saved", true, true, true },
        { "saved without a local account", true, false, false },
        { "previously saved", false, true, false },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // Resets the queue and event mark each case, since the environment persists across cases.
        environment.queued.clear();
        environment.markEvents();
        // No local account in the second case, so a new save is kept but not queued.
        environment.localAccount = scenario.hasLocalAccount ? std::optional(QStringLiteral("user-1")) : std::nullopt;
        const ReviewArchive cloud = importCloudArchive(Platform::Uuid::random());
        const BackendReviewRunOutcome outcome = scenario.saved ? BackendReviewRunOutcome::saved(cloud)
                                                               : BackendReviewRunOutcome::previouslySaved(cloud.id());

        // With presentCurrent false, each case only checks history, sync and event; presenting is
        // tested separately.
        EXPECT_TRUE(runTask(Access::acceptBackendOutcome(*coordinator, outcome, false)));

        EXPECT_EQ(coordinator->reviewHistory().front().id(), cloud.id());
        EXPECT_EQ(environment.queuedKinds(), scenario.queuesCreation ? QStringList { "create" } : QStringList {});
        if (scenario.queuesCreation) {
            EXPECT_EQ(environment.queued.front().mutation.reviewID, cloud.id());
            EXPECT_EQ(environment.queued.front().accountID, QStringLiteral("user-1"));
        }
        EXPECT_EQ(environment.newEvents(), QStringList { "backend_review_archive_available" });
    }
}

// An archive of the coordinator's own session, accepted with presentCurrent true, replaces the
// review state with the archive's contents and completes the workday.
TEST_F(BackendOutcomeTest, TheRunsOwnArchivePresentedAsTheCurrentReview)
{
    const ReviewArchive cloud = importCloudArchive(sessionID());

    EXPECT_TRUE(runTask(Access::acceptBackendOutcome(*coordinator, BackendReviewRunOutcome::saved(cloud), true)));

    EXPECT_EQ(coordinator->currentReviewArchiveID(), cloud.id());
    EXPECT_EQ(issueIDs(Access::rankedReviewCandidates(*coordinator)), issueIDs(cloud.issues()));
    EXPECT_EQ(Access::dismissedReviewIssueIDs(*coordinator), cloud.dismissedIssueIDs());
    // The first two that are not dismissed.
    EXPECT_EQ(issueIDs(coordinator->dailyReview()), issueIDs(cloud.visibleIssues()));
    EXPECT_EQ(coordinator->dailyReview().size(), 2u);
    EXPECT_EQ(coordinator->reviewSourceLabel(), cloud.sourceLabel());
    // All four cloud issues count as candidates, although only two show as cards.
    EXPECT_EQ(coordinator->reviewCandidateCount(), 4);
    EXPECT_TRUE(coordinator->reviewCardsResolved());
    EXPECT_FALSE(coordinator->reviewNotice().has_value());
    EXPECT_EQ(coordinator->reviewStage(), ReviewProcessingStage::saving);
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::completed);
    // The focus comes from the archive's directness, even though that issue was dismissed, and it
    // is saved to the focus store.
    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::directness));
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::directness));
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
}

// In each case the history reloads, but the current review, cards, workday state, focus and event
// stay as they are for a review that is not presented.
TEST_F(BackendOutcomeTest, ALateOrForeignArchiveOnlyRefreshesTheHistory)
{
    struct Case {
        const char* name;
        bool presentCurrent;
        bool foreignSession;
        bool afterSettingsRestore;
    };
    const Case cases[] = {
        { "another session's archive", true, true, false },
        { "a run that is no longer current", false, false, false },
        { "after a settings restore", false, false, true },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // A separate environment per case, without the fixture's older archive, so the history
        // holds only the cloud archive.
        OutcomesEnvironment other;
        other.signIn(QStringLiteral("user-1"));
        auto late = other.launchWithSync();
        AppCoordinatorTestAccess::openSession(*late, startedAt, makeTurns(3, startedAt));
        CoordinatorState::setWorkdayState(*late, WorkdayState::finishing);
        if (scenario.afterSettingsRestore) {
            // Restores default settings before the outcome arrives, the third case's condition.
            ASSERT_TRUE(runTask(late->restoreDefaultSettings()));
            // A checkpoint the restore started may land after it ends.
            other.settleStorage();
        }
        const WorkdayState stateBefore = late->workdayState();
        // A distinct focus, so any overwrite by the archive's grammar focus would show.
        CoordinatorState::setNextFocusType(*late, IssueType::pacePauses);
        const Platform::Uuid session
            = scenario.foreignSession ? Platform::Uuid::random() : *AppCoordinatorTestAccess::activeSessionID(*late);
        std::vector<CoachingIssue> cloudIssues { makeIssue(IssueType::grammar) };
        const ReviewArchive cloud
            = makeArchive(other.clock.now(), cloudIssues, std::nullopt, IssueType::grammar, session);
        storeArchives({ cloud });
        other.markEvents();

        EXPECT_TRUE(runTask(
            Access::acceptBackendOutcome(*late, BackendReviewRunOutcome::saved(cloud), scenario.presentCurrent)));

        EXPECT_EQ(historyIDs(*late), std::vector { cloud.id() });
        EXPECT_FALSE(late->currentReviewArchiveID().has_value());
        EXPECT_TRUE(late->dailyReview().empty());
        EXPECT_EQ(late->workdayState(), stateBefore);
        EXPECT_EQ(late->nextFocusType(), std::optional<IssueType>(IssueType::pacePauses));
        EXPECT_EQ(other.newEvents(), QStringList { "backend_review_archive_available" });
    }
}

TEST_F(BackendOutcomeTest, AnArchiveMissingFromTheStoreIsSilentButTheHistoryStaysReloaded)
{
    // The store holds a real import, but the outcome names a different archive that was never
    // stored.
    const ReviewArchive stored = importCloudArchive(sessionID());
    const ReviewArchive missing = makeArchive(environment.clock.now(), {});

    EXPECT_FALSE(runTask(Access::acceptBackendOutcome(*coordinator, BackendReviewRunOutcome::saved(missing), true)));

    // The reload still happened, with the history newest first: the stored import ahead of the
    // older archive.
    EXPECT_EQ(historyIDs(*coordinator), (std::vector { stored.id(), older.id() }));
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::finishing);
    EXPECT_TRUE(environment.queued.empty());
    EXPECT_TRUE(environment.newEvents().isEmpty());
}

TEST_F(BackendOutcomeTest, AnAccountSwitchDuringTheReloadLeavesTheHistoryAlone)
{
    // The store is held so the account switch lands during the reload; the result must then be
    // dropped.
    const ReviewArchive cloud = importCloudArchive(sessionID());
    auto hold = std::make_unique<StorageHold>();
    auto accepted = Access::acceptBackendOutcome(*coordinator, BackendReviewRunOutcome::saved(cloud), true);
    environment.switchAccount(QStringLiteral("user-2"));
    hold->release();

    EXPECT_FALSE(runTask(std::move(accepted)));

    // The history keeps the pre-switch contents, and the workday stays finishing.
    EXPECT_EQ(historyIDs(*coordinator), std::vector { older.id() });
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::finishing);
    EXPECT_TRUE(environment.queued.empty());
}

// ---- Recovery entry points

TEST_F(BackendOutcomeTest, ARetryWithoutCloudConsentOnlyAsksForIt)
{
    // Cloud consent is withdrawn, so a retry can only prompt for it.
    CoordinatorState::setCloudAnalysisAllowed(*coordinator, false);

    coordinator->resumeBackendReview(BackendMainReviewModel::Action::retry);

    EXPECT_TRUE(coordinator->showingCloudConsent());
}

TEST_F(BackendOutcomeTest, RecoveryWithNothingToRecoverOrWithoutOwnershipChangesNothing)
{
    // The first pass has nothing pending; the second, on the same coordinator, switches to user-2
    // so the local data belongs to another account.
    for (const bool owned : { true, false }) {
        SCOPED_TRACE(owned ? "nothing pending" : "another account's data");
        if (!owned) {
            environment.switchAccount(QStringLiteral("user-2"));
        }
        NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);

        // Every recovery entry point is tried in turn; none may touch the history, prompt for
        // consent, change the page or emit an event.
        runTask(coordinator->inspectBackendReview());
        runTask(coordinator->recoverBackendReviewAfterNetworkChange());
        coordinator->resumeBackendReview(BackendMainReviewModel::Action::recover);
        // Two rounds of event processing let queued work from these calls run before the checks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_EQ(historyChanges.count(), 0);
        EXPECT_FALSE(coordinator->showingCloudConsent());
        EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
        EXPECT_TRUE(environment.newEvents().isEmpty());
    }
}

} // namespace AppCoordinatorOutcomesTests
