/*
 * Checks the coordinator's local data removal: deleting today's or all data from the privacy
 * settings, wiping a closed account's data, and taking the data over for the signed-in account. It
 * also checks reading back the saved transcript and the diagnostic report. Each test seeds the
 * shared sealed store with sessions and review archives, launches a DataDeletionWorkday, runs one
 * coroutine with runTask, then checks coordinator state, file counts, queued sync deletions and
 * logged events. Failures are injected through keychain failures, a blocked store, StorageHold and
 * TaskGate, and the returned mending functions undo them before retries and later checks.
 * ClosedAccountSetup seeds data for a chosen owner and serves both as a fixture base and as table
 * state.
 */
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/StorageHold.h"
#include "DataDeletionHarness.h"
#include "Platform/LocalCalendar.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/text/DateTimeFormatting.h"

#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorDataDeletionTests {

using Access = AppCoordinatorTestAccess;
using KeychainFailure = Platform::keychain::KeychainError::Kind;

// Expected settings messages, compared whole, for a successful deletion of today's data and of all
// data.
const QString todayDeleted = QStringLiteral("今天的加密转写和复盘已删除。");
const QString allDeleted
    = QStringLiteral("本机转写、复盘历史、收藏、个性化规则和诊断日志已删除；账号与云端任务记录未删除。");
// The closed account's owner ID. The journal and sync calls later see "closed-1", and a "staging_"
// owner is left untouched.
const QString closedOwner = QStringLiteral("production_closed-1");

enum class Deletion { today, all };

// Maps a table row to its coroutine so each table test drives both deletions through one path.
QCoro::Task<> runDeletion(AppCoordinator& coordinator, Deletion deletion)
{
    return deletion == Deletion::today ? coordinator.deleteTodayData() : coordinator.deleteAllData();
}

// Reads review IDs from the sealed store itself rather than the coordinator's history, so tests
// can check what is stored apart from what is in memory.
std::vector<Platform::Uuid> storedReviewIDs()
{
    std::vector<Platform::Uuid> ids;
    for (const ReviewArchive& archive : Corvale::testing::sealedStore().allReviews()) {
        ids.push_back(archive.id());
    }
    return ids;
}

// ---- The privacy settings' deletions

TEST(AppCoordinatorDataDeletion, NeitherDeletionTouchesDataOfAnotherAccount)
{
    // With the local data owned by another account, either deletion is refused with a message. The
    // session file stays, no sync deletion is queued and the diagnostic log is not cleared.
    for (const Deletion deletion : { Deletion::today, Deletion::all }) {
        DataDeletionWorkday workday;
        workday.environment.attest();
        storeSessionStartedAt(
            workday.environment.sealed, workday.environment.clock.now(), PersistedSessionStage::capturing);
        // Ownership moves after the session is stored, so the stored file belongs to the other
        // account.
        workday.environment.giveLocalDataToAnotherAccount();
        AppCoordinator& coordinator = workday.launch();

        runTask(runDeletion(coordinator, deletion));

        EXPECT_EQ(coordinator.settingsMessage(), QStringLiteral("请先登录这份本机资料所属的账号，再删除数据。"));
        EXPECT_EQ(workday.sessionFileCount(), 1u);
        EXPECT_TRUE(workday.syncDeletions.empty());
        EXPECT_EQ(workday.diagnosticLogClears, 0);
    }
}

// A backend review that still needs resolution blocks both deletions and leaves the session file.
TEST(AppCoordinatorDataDeletion, NeitherDeletionRunsWhileACloudReviewAwaitsResolution)
{
    for (const Deletion deletion : { Deletion::today, Deletion::all }) {
        DataDeletionWorkday workday;
        const std::shared_ptr<BackendMainReviewModel> reviewModel = reviewModelAwaitingResolution();
        ASSERT_TRUE(reviewModel->needsResolution());
        storeSessionStartedAt(
            workday.environment.sealed, workday.environment.clock.now(), PersistedSessionStage::capturing);
        AppCoordinator& coordinator = workday.launch();
        coordinator.setBackendReview(reviewModel);

        runTask(runDeletion(coordinator, deletion));

        EXPECT_EQ(coordinator.settingsMessage(), QStringLiteral("请先查看或停止待完成的云端复盘，再删除本机数据。"));
        EXPECT_EQ(workday.sessionFileCount(), 1u);
    }
}

// Deleting today's data stops a workday started today: it returns to ready with no session or
// turns. A workday started 48 hours ago stays paused with its two turns.
TEST(AppCoordinatorDataDeletion, DeletingTodaysDataStopsOnlyAWorkdayThatStartedToday)
{
    struct Row {
        const char* label;
        std::chrono::hours startedBefore;
        WorkdayState expected;
        bool sessionKept;
    };
    const Row rows[] = {
        { "today", std::chrono::hours(0), WorkdayState::ready, false },
        { "two days ago", std::chrono::hours(48), WorkdayState::paused, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DataDeletionWorkday workday;
        workday.environment.attest();
        AppCoordinator& coordinator = workday.launch();
        workday.openPausedWorkday(workday.environment.clock.now() - row.startedBefore);
        // Persisting first sets lastTranscriptSavedAt, the precondition asserted next.
        runTask(coordinator.persistForLifecycleChange());
        ASSERT_TRUE(coordinator.lastTranscriptSavedAt().has_value());

        runTask(coordinator.deleteTodayData());

        EXPECT_EQ(coordinator.workdayState(), row.expected);
        EXPECT_EQ(Access::activeSessionID(coordinator).has_value(), row.sessionKept);
        EXPECT_EQ(coordinator.startedAt().has_value(), row.sessionKept);
        // The live page names the time of a file that still holds the session.
        EXPECT_EQ(coordinator.lastTranscriptSavedAt().has_value(), row.sessionKept);
        EXPECT_EQ(Access::builderTurns(coordinator).size(), row.sessionKept ? 2u : 0u);
        EXPECT_EQ(coordinator.settingsMessage(), todayDeleted);
    }
}

// Today's review is removed from history and from the store, and the current review, daily review
// and notice are cleared. With a local account its ID queues one sync deletion paired with that
// account; with no account nothing is queued.
TEST(AppCoordinatorDataDeletion, DeletingTodaysDataRemovesTodaysReviewsAndQueuesTheirSyncDeletionForTheLocalAccount)
{
    for (const std::optional<QString>& localAccount :
        { std::optional<QString>(QStringLiteral("user-1")), std::optional<QString>() }) {
        SCOPED_TRACE(localAccount.value_or(QStringLiteral("no local account")).toStdString());
        DataDeletionWorkday workday;
        workday.localAccountID = localAccount;
        const auto now = workday.environment.clock.now();
        // One archive a minute old counts as today's; one 72 hours old must survive.
        const ReviewArchive todays = archiveOfWorkday(now - std::chrono::minutes(1));
        const ReviewArchive older = archiveOfWorkday(now - std::chrono::hours(72));
        Corvale::testing::sealedStore().saveReview(todays);
        Corvale::testing::sealedStore().saveReview(older);
        AppCoordinator& coordinator = workday.launch();
        ASSERT_EQ(coordinator.reviewHistory().size(), 2u);
        // Points the current review state at today's archive so the test can see it cleared.
        CoordinatorState::setCurrentReviewArchiveID(coordinator, todays.id());
        CoordinatorState::setDailyReview(coordinator,
            { CoachingIssue(Platform::Uuid::random(), IssueType::clarity, QStringLiteral("Title"), QString(), QString(),
                QStringLiteral("Better."), QString(), QString()) });
        CoordinatorState::setReviewNotice(coordinator, QStringLiteral("本机复盘已保存。"));

        runTask(coordinator.deleteTodayData());

        ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
        EXPECT_EQ(coordinator.reviewHistory().front().id(), older.id());
        EXPECT_EQ(storedReviewIDs(), std::vector<Platform::Uuid> { older.id() });
        EXPECT_FALSE(coordinator.currentReviewArchiveID());
        EXPECT_TRUE(coordinator.dailyReview().empty());
        EXPECT_FALSE(coordinator.reviewNotice());
        if (localAccount) {
            ASSERT_EQ(workday.syncDeletions.size(), 1u);
            EXPECT_EQ(workday.syncDeletions.front().first, std::vector<Platform::Uuid> { todays.id() });
            EXPECT_EQ(workday.syncDeletions.front().second, *localAccount);
        } else {
            EXPECT_TRUE(workday.syncDeletions.empty());
        }
    }
}

// The offer to recover an unsubmitted session must go with the session's
// file: recovering it would bring the deleted transcript back.
TEST(AppCoordinatorDataDeletion, ADeletedSessionIsNoLongerOfferedForRecovery)
{
    struct Row {
        const char* label;
        Deletion deletion;
        std::chrono::hours startedBefore;
        bool offerKept;
    };
    const Row rows[] = {
        { "today's session, today's data", Deletion::today, std::chrono::hours(0), false },
        { "an older session, today's data", Deletion::today, std::chrono::hours(48), true },
        { "an older session, all data", Deletion::all, std::chrono::hours(48), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DataDeletionWorkday workday;
        workday.environment.attest();
        // The extra 2 minutes keeps each session strictly in the past: the 0-hour row starts 2
        // minutes ago, the 48-hour row 48 hours and 2 minutes ago.
        storeSessionStartedAt(workday.environment.sealed,
            workday.environment.clock.now() - row.startedBefore - std::chrono::minutes(2),
            PersistedSessionStage::capturing);
        AppCoordinator& coordinator = workday.launch();
        ASSERT_TRUE(coordinator.pendingRecoverySummary());

        runTask(runDeletion(coordinator, row.deletion));

        EXPECT_EQ(coordinator.pendingRecoverySummary().has_value(), row.offerKept);
        EXPECT_EQ(Access::hasRecoverableSession(coordinator), row.offerKept);
        // Recovery is tried either way. Without the offer the coordinator stays ready and empty;
        // with it the workday resumes paused with two turns.
        runTask(coordinator.recoverPendingSession());
        EXPECT_EQ(coordinator.workdayState(), row.offerKept ? WorkdayState::paused : WorkdayState::ready);
        EXPECT_EQ(Access::builderTurns(coordinator).size(), row.offerKept ? 2u : 0u);
    }
}

// While the store deletes, the session's file still exists and the offer is
// still in memory: an answer taken then would restore the deleted transcript
// and the next checkpoint would write it back.
TEST(AppCoordinatorDataDeletion, NoRecoveryIsTakenWhileADeletionRuns)
{
    for (const Deletion deletion : { Deletion::today, Deletion::all }) {
        SCOPED_TRACE(deletion == Deletion::today ? "today's data" : "all data");
        DataDeletionWorkday workday;
        workday.environment.attest();
        storeSessionStartedAt(workday.environment.sealed, workday.environment.clock.now() - std::chrono::minutes(2),
            PersistedSessionStage::capturing);
        AppCoordinator& coordinator = workday.launch();
        ASSERT_TRUE(coordinator.pendingRecoverySummary());

        // Holding the storage executor suspends the deletion while the session file still exists,
        // so the offer must already be withdrawn.
        auto hold = std::make_unique<StorageHold>();
        QCoro::Task<> running = runDeletion(coordinator, deletion);
        EXPECT_FALSE(coordinator.pendingRecoverySummary()) << "the offer goes before the store is asked";
        // A recovery asked for during the deletion must restore nothing.
        runTask(coordinator.recoverPendingSession());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
        EXPECT_TRUE(Access::builderTurns(coordinator).empty());
        hold->release();
        runTask(std::move(running));
        // A lifecycle checkpoint after the deletion must not write the deleted session back, so
        // the file count stays at 0.
        runTask(coordinator.persistForLifecycleChange());

        EXPECT_EQ(workday.sessionFileCount(), 0u);
        EXPECT_FALSE(coordinator.pendingRecoverySummary());
        EXPECT_FALSE(Access::hasRecoverableSession(coordinator));
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    }
}

// A deletion that failed has not taken the session: it is offered again.
TEST(AppCoordinatorDataDeletion, AFailedDeletionOffersTheSessionAgain)
{
    DataDeletionWorkday workday;
    workday.environment.attest();
    storeSessionStartedAt(workday.environment.sealed, workday.environment.clock.now() - std::chrono::minutes(2),
        PersistedSessionStage::capturing);
    AppCoordinator& coordinator = workday.launch();
    const std::optional<QString> offered = coordinator.pendingRecoverySummary();
    ASSERT_TRUE(offered);
    // The store cannot open today's files without the key.
    workday.environment.keychain.store().setFailure(KeychainFailure::interactionNotAllowed);
    runTask(coordinator.deleteTodayData());
    // The keychain is restored right after the deletion so the later recovery can read the
    // session.
    workday.environment.keychain.store().setFailure(std::nullopt);

    EXPECT_TRUE(coordinator.settingsMessage().value_or(QString()).startsWith(QStringLiteral("删除失败：")));
    // The offer comes back with the same summary it had before the failed deletion.
    EXPECT_EQ(coordinator.pendingRecoverySummary(), offered);
    runTask(coordinator.recoverPendingSession());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
}

// Deleting all data empties history, stored reviews, session files, focus, the coaching policy key
// and transcript state, and queues the archive's sync deletion. The message names the log only
// when clearing it fails, though the clear is tried once either way.
TEST(AppCoordinatorDataDeletion, DeletingAllDataResetsTheHistoryRulesAndFocusAndSaysWhetherTheLogWentToo)
{
    for (const bool logClearFails : { false, true }) {
        SCOPED_TRACE(logClearFails ? "log stays" : "log cleared");
        DataDeletionWorkday workday;
        workday.environment.attest();
        workday.diagnosticLogClearFails = logClearFails;
        workday.localAccountID = QStringLiteral("user-1");
        const ReviewArchive archive = archiveOfWorkday(workday.environment.clock.now() - std::chrono::hours(72));
        Corvale::testing::sealedStore().saveReview(archive);
        workday.environment.stores.progressFocus.save(IssueType::grammar);
        AppCoordinator& coordinator = workday.launch();
        // A workday opened 72 hours ago is still reset to ready by a full deletion.
        workday.openPausedWorkday(workday.environment.clock.now() - std::chrono::hours(72));
        runTask(coordinator.persistForLifecycleChange());
        CoordinatorState::setLatestTranscript(coordinator, QStringLiteral("We should ship on Friday."));
        CoordinatorState::setSavedTranscriptPreview(coordinator, QStringLiteral("本地加密转写"));

        runTask(coordinator.deleteAllData());
        EXPECT_EQ(coordinator.lastTranscriptSavedAt(), std::nullopt) << "the file it names is gone";

        EXPECT_EQ(coordinator.settingsMessage(),
            logClearFails ? QStringLiteral("转写和复盘已删除，但诊断日志未能清除；请重试删除。") : allDeleted);
        EXPECT_EQ(workday.diagnosticLogClears, 1);
        EXPECT_TRUE(coordinator.reviewHistory().empty());
        EXPECT_TRUE(storedReviewIDs().empty());
        EXPECT_EQ(workday.sessionFileCount(), 0u);
        EXPECT_FALSE(coordinator.nextFocusType());
        EXPECT_FALSE(workday.environment.stores.progressFocus.load());
        EXPECT_FALSE(workday.environment.defaults.objectForKey("coachingPolicy.v1"));
        EXPECT_TRUE(coordinator.latestTranscript().isEmpty());
        EXPECT_FALSE(coordinator.savedTranscriptPreview());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready) << "whatever day the workday started";
        ASSERT_EQ(workday.syncDeletions.size(), 1u);
        EXPECT_EQ(workday.syncDeletions.front().first, std::vector<Platform::Uuid> { archive.id() });
    }
}

// A failed deletion sets a message with the failure prefix and a reason and logs its own failure
// event once. History, sync deletions and the log stay untouched.
TEST(AppCoordinatorDataDeletion, AFailedDeletionSaysWhyAndLeavesTheHistory)
{
    struct Row {
        const char* label;
        Deletion deletion;
        const char* event;
    };
    const Row rows[] = {
        { "all", Deletion::all, "delete_all_failed" },
        { "today", Deletion::today, "delete_today_failed" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DataDeletionWorkday workday;
        Corvale::testing::sealedStore().saveReview(
            archiveOfWorkday(workday.environment.clock.now() - std::chrono::minutes(1)));
        storeSessionStartedAt(
            workday.environment.sealed, workday.environment.clock.now(), PersistedSessionStage::completed);
        AppCoordinator& coordinator = workday.launch();
        ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
        // The ownership check answers from the owner record it read before.
        ASSERT_TRUE(workday.environment.ownership.canAccess(workday.environment.account));
        // A no-op for the today row. For the all row it becomes the undo that blockStore returns,
        // run right after the deletion.
        std::function<void()> mend = [] {};
        if (row.deletion == Deletion::all) {
            mend = DataDeletionWorkday::blockStore();
        } else {
            // The store cannot open today's files without the key.
            workday.environment.keychain.store().setFailure(KeychainFailure::interactionNotAllowed);
        }

        runTask(runDeletion(coordinator, row.deletion));
        mend();

        ASSERT_TRUE(coordinator.settingsMessage());
        EXPECT_TRUE(coordinator.settingsMessage()->startsWith(QStringLiteral("删除失败：")))
            << coordinator.settingsMessage()->toStdString();
        // The failure prefix is 5 characters, so a longer message carries a reason after it.
        EXPECT_GT(coordinator.settingsMessage()->size(), 5);
        EXPECT_EQ(workday.environment.events.count(QString::fromLatin1(row.event)), 1);
        EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
        EXPECT_TRUE(workday.syncDeletions.empty());
        EXPECT_EQ(workday.diagnosticLogClears, 0);
    }
}

// A full deletion works before the privacy setup and leaves the coordinator in setupRequired.
TEST(AppCoordinatorDataDeletion, DeletingDataIsNoWayPastThePrivacySetup)
{
    DataDeletionWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);

    runTask(coordinator.deleteAllData());

    EXPECT_EQ(coordinator.settingsMessage(), allDeleted);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
}

// ---- A closed account

// A paused workday over data that belongs to whom a test says.
struct ClosedAccountSetup {
    // This computer's data belongs to `owner`, with one session and one
    // review of it.
    void ownedBy(const QString& owner)
    {
        // The owner is claimed before anything is stored, so the session and the review both
        // belong to it.
        Corvale::testing::sealedStore().claimLocalOwner(owner);
        storeSessionStartedAt(workday.environment.sealed, workday.environment.clock.now() - std::chrono::hours(3),
            PersistedSessionStage::capturing);
        Corvale::testing::sealedStore().saveReview(
            archiveOfWorkday(workday.environment.clock.now() - std::chrono::hours(4)));
    }

    AppCoordinator& launch()
    {
        // Attesting before launch lets the coordinator pass setup. A workday opened 1 hour ago
        // then gives the cleanup a paused workday to reset or keep.
        workday.environment.attest();
        AppCoordinator& coordinator = workday.launch();
        workday.openPausedWorkday(workday.environment.clock.now() - std::chrono::hours(1));
        return coordinator;
    }

    // Tests expect 2 while the seeded session and review remain and 0 once the owner's data is
    // wiped.
    std::size_t storedFileCount() const { return workday.sessionFileCount() + storedReviewIDs().size(); }

    QStringList cleanupEvents() const
    {
        QStringList codes = workday.environment.coordinatorEvents();
        // Keeps only closed-account events, so tests can compare failure events without the
        // launch's other events.
        codes.removeIf([](const QString& code) { return !code.startsWith(QStringLiteral("closed_account_")); });
        return codes;
    }

    DataDeletionWorkday workday;
};

// Gives each TEST_F the setup helpers and its own DataDeletionWorkday as members.
class ClosedAccountCleanup : public ::testing::Test, protected ClosedAccountSetup { };

TEST_F(ClosedAccountCleanup, OnlyProductionAccountsAreCleanedUp)
{
    ownedBy(QStringLiteral("staging_closed-1"));
    AppCoordinator& coordinator = launch();

    runTask(coordinator.clearClosedAccountData(QStringLiteral("staging_closed-1")));

    // A staging owner leaves no pending entry, no stored list, no journal deletion and both files.
    EXPECT_TRUE(workday.pendingCleanups().empty());
    EXPECT_FALSE(workday.environment.defaults.objectForKey(ClosedAccountCleanupList::key));
    EXPECT_TRUE(workday.deletedJournals.empty());
    EXPECT_EQ(storedFileCount(), 2u);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
}

TEST_F(ClosedAccountCleanup, DataOfAnotherOwnerStaysAndOnlyTheJournalGoes)
{
    ownedBy(QStringLiteral("production_someone-else"));
    AppCoordinator& coordinator = launch();

    runTask(coordinator.clearClosedAccountData(closedOwner));

    // Only the journal of the closed ID is deleted; another production owner's files and workday
    // stay.
    EXPECT_EQ(workday.deletedJournals, QStringList { QStringLiteral("closed-1") });
    EXPECT_EQ(storedFileCount(), 2u);
    EXPECT_TRUE(workday.pendingCleanups().empty());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_TRUE(workday.closedSyncAccounts.isEmpty());
}

TEST_F(ClosedAccountCleanup, TheClosedOwnersDataIsWipedAndTheWorkdayReset)
{
    ownedBy(closedOwner);
    AppCoordinator& coordinator = launch();
    ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
    ASSERT_TRUE(coordinator.pendingRecoverySummary());
    // Keeps the old model's address to check that the cleanup replaces the review model rather
    // than changing it in place.
    const BackendMainReviewModel* reviewModelBefore = &coordinator.backendReview();
    CoordinatorState::setLibraryPage(coordinator, ReviewLibraryPage::history());

    runTask(coordinator.clearClosedAccountData(closedOwner));

    EXPECT_EQ(storedFileCount(), 0u);
    EXPECT_FALSE(Corvale::testing::sealedStore().localOwnerAccountID());
    EXPECT_TRUE(workday.pendingCleanups().empty());
    EXPECT_EQ(workday.closedSyncAccounts, QStringList { QStringLiteral("closed-1") });
    EXPECT_NE(&coordinator.backendReview(), reviewModelBefore);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_FALSE(coordinator.startedAt());
    EXPECT_TRUE(coordinator.reviewHistory().empty());
    EXPECT_FALSE(coordinator.pendingRecoverySummary());
    // The library page falls back to the workday page after the wipe.
    EXPECT_EQ(coordinator.libraryPage(), ReviewLibraryPage::workday());
    EXPECT_TRUE(cleanupEvents().isEmpty());
    // Nobody owns the data now; the ownership model must not answer from
    // the owner it knew before.
    EXPECT_TRUE(workday.environment.ownership.canAccess(workday.environment.account));
}

// Each failing step logs its own event and keeps the owner in the pending list and as the stored
// owner. A later retry then finishes the wipe with no further event.
TEST(AppCoordinatorClosedAccount, EveryFailingStepKeepsTheAccountPendingUntilARetrySucceeds)
{
    struct Row {
        const char* label;
        const char* event;
        bool workdayKept;
        // Makes the step fail; returns what mends it.
        std::function<std::function<void()>(ClosedAccountSetup&)> fail;
    };
    const Row rows[] = {
        { "journal", "closed_account_checkpoint_cleanup_failed", true,
            [](ClosedAccountSetup& setup) -> std::function<void()> {
                setup.workday.journalDeletionFails = true;
                // The mend captures `setup` by reference; it is only called while `setup` is alive
                // in the loop body.
                return [&setup] { setup.workday.journalDeletionFails = false; };
            } },
        { "owner unreadable", "closed_account_owner_unreadable", true,
            [](ClosedAccountSetup& setup) -> std::function<void()> {
                setup.workday.environment.keychain.store().setFailure(KeychainFailure::interactionNotAllowed);
                return [&setup] { setup.workday.environment.keychain.store().setFailure(std::nullopt); };
            } },
        { "local deletion", "closed_account_local_cleanup_failed", false,
            [](ClosedAccountSetup& setup) -> std::function<void()> {
                // Shared so the returned mend can call the undo that blockStore hands back later,
                // when the hook fires.
                auto mend = std::make_shared<std::function<void()>>([] {});
                // The store is blocked only once the sync account is closed, so the failure hits
                // the local deletion step. The hook clears itself so the retry is not blocked
                // again.
                setup.workday.onReviewSyncAccountClosed = [mend, &setup] {
                    *mend = DataDeletionWorkday::blockStore();
                    setup.workday.onReviewSyncAccountClosed = nullptr;
                };
                return [mend] { (*mend)(); };
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClosedAccountSetup setup;
        setup.ownedBy(closedOwner);
        AppCoordinator& coordinator = setup.launch();
        const std::function<void()> mend = row.fail(setup);

        runTask(coordinator.clearClosedAccountData(closedOwner));
        mend();

        EXPECT_EQ(setup.cleanupEvents(), QStringList { QString::fromLatin1(row.event) });
        EXPECT_EQ(setup.workday.pendingCleanups(), std::set<QString> { closedOwner });
        EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), closedOwner) << "the owner file goes last";
        // Journal and owner failures stop before the workday is touched; a local deletion failure
        // comes after the workday was reset to ready.
        EXPECT_EQ(coordinator.workdayState(), row.workdayKept ? WorkdayState::paused : WorkdayState::ready);
        if (row.workdayKept) {
            EXPECT_EQ(setup.storedFileCount(), 2u);
        }

        runTask(coordinator.retryClosedAccountCleanup());

        EXPECT_TRUE(setup.workday.pendingCleanups().empty());
        EXPECT_EQ(setup.storedFileCount(), 0u);
        EXPECT_FALSE(Corvale::testing::sealedStore().localOwnerAccountID());
        // Still exactly the one failure event: the successful retry logs none.
        EXPECT_EQ(setup.cleanupEvents().size(), 1);
    }
}

// The closed-account hook and a retry run at once. Both reach the journal step (2 waiters) before
// either finishes, yet together they leave nothing pending, no files and no failure event.
TEST_F(ClosedAccountCleanup, TheHookAndARetryForTheSameAccountBothEndCleanly)
{
    ownedBy(closedOwner);
    Corvale::testing::TaskGate journal;
    workday.journalGate = &journal;
    AppCoordinator& coordinator = launch();

    QCoro::Task<> hook = coordinator.clearClosedAccountData(closedOwner);
    QCoro::Task<> retry = coordinator.retryClosedAccountCleanup();
    ASSERT_EQ(journal.waiting(), 2u);
    journal.release();
    runTask(std::move(hook));
    runTask(std::move(retry));

    EXPECT_TRUE(workday.pendingCleanups().empty());
    EXPECT_EQ(storedFileCount(), 0u);
    EXPECT_TRUE(cleanupEvents().isEmpty());
}

TEST_F(ClosedAccountCleanup, PendingAccountsSurviveARestartAndAreRetried)
{
    ownedBy(closedOwner);
    // Pending entries are written to defaults before launch to stand in for a restart, one of them
    // for an owner with no data here.
    ClosedAccountCleanupList::add(closedOwner, workday.environment.defaults);
    ClosedAccountCleanupList::add(QStringLiteral("production_long-gone"), workday.environment.defaults);
    AppCoordinator& coordinator = launch();

    runTask(coordinator.retryClosedAccountCleanup());

    EXPECT_TRUE(workday.pendingCleanups().empty());
    EXPECT_EQ(storedFileCount(), 0u);
    // A retry works through every pending entry, deleting both journals.
    EXPECT_EQ(workday.deletedJournals.size(), 2);
}

// ---- Taking the data over for the signed-in account

TEST(AppCoordinatorDataDeletion, TakingOverNeedsASignedInAccount)
{
    DataDeletionWorkday workday;
    storeSessionStartedAt(
        workday.environment.sealed, workday.environment.clock.now(), PersistedSessionStage::capturing);
    AppCoordinator& coordinator = workday.launch();

    // With no signed-in account the takeover throws FileError and deletes nothing.
    EXPECT_THROW(runTask(coordinator.clearLocalDataForCurrentAccount()), FileError);
    EXPECT_EQ(workday.sessionFileCount(), 1u);
    EXPECT_EQ(workday.syncResets, 0);
}

TEST(AppCoordinatorDataDeletion, TakingOverWipesThePreviousOwnersDataAndOpensItToTheSignedInAccount)
{
    DataDeletionWorkday workday;
    workday.environment.attest();
    storeSessionStartedAt(workday.environment.sealed, workday.environment.clock.now() - std::chrono::hours(3),
        PersistedSessionStage::capturing);
    Corvale::testing::sealedStore().saveReview(
        archiveOfWorkday(workday.environment.clock.now() - std::chrono::hours(4)));
    // The data is handed to another account, so the signed-in account starts without access.
    workday.environment.giveLocalDataToAnotherAccount();
    AppCoordinator& coordinator = workday.launch();
    ASSERT_FALSE(workday.environment.ownership.canAccess(workday.environment.account));

    runTask(coordinator.clearLocalDataForCurrentAccount());

    // The signed-in account becomes the owner after the wipe, and the sync state is reset once.
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QStringLiteral("production_user-1"));
    EXPECT_EQ(workday.sessionFileCount(), 0u);
    EXPECT_TRUE(storedReviewIDs().empty());
    EXPECT_EQ(workday.syncResets, 1);
    EXPECT_TRUE(coordinator.reviewHistory().empty());
    EXPECT_FALSE(coordinator.pendingRecoverySummary());
    EXPECT_TRUE(workday.environment.ownership.canAccess(workday.environment.account));
    EXPECT_EQ(workday.environment.ownership.status(), LocalDataAccessStatus::allowed);
}

// ---- The saved transcript

TEST(AppCoordinatorDataDeletion, TheMostRecentTranscriptIsShownAndCopiedWithItsHeader)
{
    const QLocale savedLocale;
    // A German locale makes the date format checkable below. The scope guard restores the default
    // even when an ASSERT returns early.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restoreLocale = qScopeGuard([&savedLocale] { QLocale::setDefault(savedLocale); });
    DataDeletionWorkday workday;
    AppCoordinator& coordinator = workday.launch();

    // Copying before any transcript is loaded only sets a message.
    coordinator.copyMostRecentTranscript();
    EXPECT_EQ(coordinator.settingsMessage(), QStringLiteral("请先查看最近一次本地转写。"));
    runTask(coordinator.loadMostRecentTranscript());
    EXPECT_EQ(
        coordinator.settingsMessage(), QStringLiteral("还没有已保存的本机转写。暂停或结束实时转写后会自动保存。"));
    EXPECT_FALSE(coordinator.savedTranscriptPreview());

    const PersistedWorkdaySession session = storeSessionStartedAt(workday.environment.sealed,
        workday.environment.clock.now() - std::chrono::hours(1), PersistedSessionStage::completed);
    runTask(coordinator.loadMostRecentTranscript());

    ASSERT_TRUE(coordinator.savedTranscriptPreview());
    const QStringList lines = coordinator.savedTranscriptPreview()->split(QLatin1Char('\n'));
    // One header line plus one line per turn: 3 lines for the two stored turns.
    ASSERT_EQ(lines.size(), 3);
    // A medium date in the user's locale and zone: the full year, unlike a short date.
    const QString startedAt = QString::fromStdU16String(Platform::text::mediumDateShortTime(
        session.startedAt(), "de_DE", Platform::LocalCalendar::current().timeZoneID()));
    EXPECT_EQ(lines[0], QStringLiteral("本地加密转写 · ") + startedAt + QStringLiteral(" · 2 段"));
    // The same start as local time, to check the header's date against a plain German date.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(session.startedAt().time_since_epoch()).count());
    // A medium German date starts with day, month and a four-digit year, which a short date would
    // not show in full.
    EXPECT_TRUE(startedAt.startsWith(local.toString(QStringLiteral("dd.MM.yyyy, ")))) << startedAt.toStdString();
    EXPECT_EQ(lines[1], session.turns()[0].text);
    EXPECT_EQ(lines[2], session.turns()[1].text);
    EXPECT_EQ(coordinator.settingsMessage(), QStringLiteral("已读取最近一次本地加密转写。"));
    EXPECT_EQ(workday.environment.events.count(QStringLiteral("saved_transcript_loaded_turns_2")), 1);

    coordinator.copyMostRecentTranscript();
    // The copy is the full preview, header included.
    EXPECT_EQ(workday.copied, QStringList { *coordinator.savedTranscriptPreview() });
    EXPECT_EQ(workday.environment.events.count(QStringLiteral("saved_transcript_copied")), 1);
}

// The report waits for the log's writer and reads the logs: the GUI thread
// goes on meanwhile and the text follows once the storage executor is free.
TEST(AppCoordinatorDataDeletion, TheDiagnosticReportIsReadOnTheStorageExecutor)
{
    // The report must wait for the storage executor and still contain events recorded before it.
    DataDeletionWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    Diagnostics::record(QStringLiteral("capture_started"));
    Corvale::testing::StorageHold storage;

    QCoro::Task<QString> reporting = coordinator.diagnosticReport();
    // Drains queued work so a report that did not wait for storage would already be ready here.
    Corvale::testing::runQueuedWork();
    EXPECT_FALSE(reporting.isReady()) << "read before the storage executor was free";

    storage.release();
    const QString report = runTask(std::move(reporting));
    // The report opens with the app line before any logged events.
    EXPECT_TRUE(report.startsWith(QStringLiteral("App: "))) << report.toStdString();
    // The launch's own events may come after it.
    EXPECT_TRUE(report.contains(QStringLiteral("Z capture_started"))) << report.toStdString();
}

} // namespace AppCoordinatorDataDeletionTests
