/*
 * Tests how the coordinator saves and brings back a workday session: lifecycle checkpoints written
 * to the sealed session store, failed seals, recovering or discarding a stored session, starting
 * fresh, and which workday states each operation moves from. Most tests build a Workday, which
 * attests consent, launches a coordinator and opens a session holding builder turns and a review
 * selection. They then drive the coordinator's coroutine operations to the end with runTask and
 * check its state, the files on disk and the logged coordinator events. Failures come from a
 * keychain failure kind or from a data folder replaced by a file. StorageHold lets a test start an
 * operation, change things while its store work waits, and then let it finish.
 */
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorCheckpointTests {

using Access = AppCoordinatorTestAccess;

// Builds the path of a session's file in the store's directory from the session id and the session
// extension, so tests can check on disk whether a delete really happened.
std::filesystem::path sessionFile(const Platform::Uuid& id)
{
    return SecureSessionStore::directory() / SecureSessionStore::fileName(id, SecureSessionStore::sessionExtension);
}

// Puts a file where the data folder is, so every store operation fails
// (permissions would not stop a test run as root).
void breakDataFolder()
{
    // The folder is moved aside first so that its path is free, and the stream then creates a
    // plain one-byte file under that same path.
    const auto folder = SecureSessionStore::directory();
    std::filesystem::rename(folder, folder.string() + ".moved");
    std::ofstream(folder) << "x";
}

// An attested coordinator with an open session: three turns in the builder,
// two turns offered for review with the second one excluded.
struct Workday {
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    std::vector<SpeechTurn> builderTurns;
    std::vector<SpeechTurn> selection;

    explicit Workday(WorkdayState state)
    {
        environment.attest();
        coordinator = environment.launch();
        // The session starts 30 minutes before the current clock time. The selection's turns start
        // 5 minutes after that.
        const auto start = environment.clock.now() - std::chrono::minutes(30);
        builderTurns = makeTurns(3, start);
        selection = makeTurns(2, start + std::chrono::minutes(5));
        // The order matters: the session is opened with the builder turns before review turns and
        // exclusions are set, and the requested state comes last.
        Access::openSession(*coordinator, start, builderTurns);
        CoordinatorState::setTurnsForReview(*coordinator, selection);
        Access::setExcludedTurnIDs(*coordinator, { selection[1].id });
        CoordinatorState::setWorkdayState(*coordinator, state);
    }

    // Dereferences the active id, so it may only be called while a session is open. Tests that end
    // the session read the id into a local first.
    const Platform::Uuid& sessionID() const { return *Access::activeSessionID(*coordinator); }
    // Reads the sealed store directly rather than asking the coordinator, and yields nullopt when
    // no file was written for the session.
    std::optional<PersistedWorkdaySession> checkpoint() const
    {
        return Corvale::testing::sealedStore().session(sessionID());
    }
};

TEST(AppCoordinatorCheckpoints, LeavingTheForegroundWritesTheStageAndTurnsOfTheState)
{
    struct Row {
        WorkdayState state;
        // None: nothing is written.
        std::optional<PersistedSessionStage> stage;
        const char* event;
    };
    // Both capturing and paused write the capturing stage. Only selectingTurns writes the
    // selection stage and its own event. Every other state writes nothing.
    const Row rows[] = {
        { WorkdayState::capturing, PersistedSessionStage::capturing, "lifecycle_checkpoint_saved" },
        { WorkdayState::paused, PersistedSessionStage::capturing, "lifecycle_checkpoint_saved" },
        { WorkdayState::selectingTurns, PersistedSessionStage::selectingTurns, "lifecycle_selection_checkpoint_saved" },
        { WorkdayState::setupRequired, std::nullopt, nullptr },
        { WorkdayState::ready, std::nullopt, nullptr },
        { WorkdayState::finishing, std::nullopt, nullptr },
        // An archived session must not become recoverable by quitting.
        { WorkdayState::completed, std::nullopt, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        Workday workday(row.state);
        workday.environment.clock.advance(std::chrono::seconds(7));

        runTask(workday.coordinator->persistForLifecycleChange());

        const auto written = workday.checkpoint();
        const QStringList events = workday.environment.coordinatorEvents();
        // When no file is written, no save time is set either, and the only logged event is the
        // launch's app_ready.
        if (!row.stage) {
            EXPECT_EQ(written, std::nullopt);
            EXPECT_EQ(workday.coordinator->lastTranscriptSavedAt(), std::nullopt);
            EXPECT_EQ(events, QStringList { "app_ready" });
            continue;
        }
        ASSERT_TRUE(written.has_value());
        const bool selecting = row.stage == PersistedSessionStage::selectingTurns;
        EXPECT_EQ(written->stage(), *row.stage);
        // A selection checkpoint stores the review turns with selection[1]'s exclusion. A capture
        // checkpoint stores the builder turns with an empty exclusion set.
        EXPECT_EQ(written->turns(), selecting ? workday.selection : workday.builderTurns);
        EXPECT_EQ(
            written->excludedTurnIDs(), selecting ? std::set { workday.selection[1].id } : std::set<Platform::Uuid> {});
        EXPECT_EQ(written->startedAt(), *workday.coordinator->startedAt());
        EXPECT_EQ(written->finishedAt(), workday.environment.clock.now());
        EXPECT_EQ(workday.coordinator->lastTranscriptSavedAt(), workday.environment.clock.now());
        // The turn-count event carries the number of stored turns: 2 for the selection and 3 for
        // the builder. For paused, for example, this gives local_transcript_checkpoint_turns_3
        // followed by lifecycle_checkpoint_saved.
        EXPECT_EQ(events,
            (QStringList { "app_ready", QStringLiteral("local_transcript_checkpoint_turns_%1").arg(selecting ? 2 : 3),
                QString::fromUtf8(row.event) }));
    }
}

// A seal that fails for the keyring's sake says so once, in the line that
// says the day is not being saved; any other failure is an error.
TEST(AppCoordinatorCheckpoints, AFailingSealShowsWhyOnceAndKeepsTheLastSaveTime)
{
    const QString keyringLocked = QStringLiteral("系统密钥环已锁定，无法取得本机加密密钥。"
                                                 "请在系统的密钥环中创建或解锁“登录”密钥环。");
    // The first pass locks the keyring. The second breaks the data folder, so that a keyring
    // failure and any other failure can be compared.
    for (const bool keyring : { true, false }) {
        SCOPED_TRACE(keyring ? "keyring locked" : "data folder broken");
        Workday workday(WorkdayState::paused);
        // This first checkpoint runs before any failure is set, so it succeeds and savedAt holds a
        // real time to compare against later.
        runTask(workday.coordinator->persistForLifecycleChange());
        const auto savedAt = workday.coordinator->lastTranscriptSavedAt();
        if (keyring) {
            workday.environment.keychain.store().setFailure(
                Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        } else {
            breakDataFolder();
        }
        workday.environment.clock.advance(std::chrono::seconds(5));

        runTask(workday.coordinator->persistForLifecycleChange());

        if (keyring) {
            EXPECT_EQ(workday.coordinator->localSavingUnavailableReason(), keyringLocked);
            EXPECT_EQ(workday.coordinator->captureErrorMessage(), std::nullopt);
        } else {
            EXPECT_EQ(workday.coordinator->localSavingUnavailableReason(), std::nullopt);
            EXPECT_TRUE(workday.coordinator->captureErrorMessage().value_or(QString()).startsWith(
                QStringLiteral("无法加密保存本地转写：")));
        }
        EXPECT_EQ(workday.coordinator->lastTranscriptSavedAt(), savedAt);
        // mid(3) skips app_ready and the two events of the first, successful checkpoint (the turn
        // count and lifecycle_checkpoint_saved), so only events after the failure are searched.
        EXPECT_TRUE(
            workday.environment.coordinatorEvents().mid(3).contains(QStringLiteral("local_session_save_failed")));
    }
}

TEST(AppCoordinatorCheckpoints, TurnsStayUnsavedFromAFailedCheckpointUntilOneSucceedsOrTheSessionEnds)
{
    enum class Then { checkpointSucceeds, freshStart, freshStartCannotDelete, allDataDeleted, sessionRecovered };
    const struct {
        Then then;
        int unsavedAfter;
    } rows[] = {
        { Then::checkpointSucceeds, 0 },
        { Then::freshStart, 0 },
        // The session stays, and so do its turns that only memory holds.
        { Then::freshStartCannotDelete, 3 },
        { Then::allDataDeleted, 0 },
        // Memory then holds what the file holds.
        { Then::sessionRecovered, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.then));
        Workday workday(WorkdayState::paused);
        AppCoordinator& coordinator = *workday.coordinator;
        auto& keychain = workday.environment.keychain.store();
        // Counts emissions of the session's unsaved-turn-count signal, so each test can tell how
        // many times the count actually changed.
        NotificationCounter notifications(&coordinator.session(), &WorkdaySession::unsavedTranscriptTurnCountChanged);
        if (row.then == Then::sessionRecovered) {
            // An earlier file of the session, to be offered again, written
            // by an earlier run.
            Corvale::testing::sealedStore().save(PersistedWorkdaySession(workday.sessionID(), *coordinator.startedAt(),
                workday.environment.clock.now(), workday.builderTurns, PersistedSessionStage::capturing, {}));
        }

        // Two failed checkpoints in a row: the first moves the unsaved count from 0 to 3, and the
        // second leaves it at 3.
        keychain.setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        runTask(coordinator.persistForLifecycleChange());
        runTask(coordinator.persistForLifecycleChange());
        EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 3);
        EXPECT_TRUE(coordinator.hasUnsavedTranscript());
        EXPECT_EQ(notifications.count(), 1) << "a second failure changes nothing";
        if (row.then == Then::sessionRecovered) {
            // Its checkpoint fails too.
            runTask(coordinator.revokeWorkplaceConsent());
            CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
        }
        // The keychain works again before the step under test, so only that step decides whether
        // the unsaved turns are cleared.
        keychain.setFailure(std::nullopt);

        switch (row.then) {
        case Then::checkpointSucceeds:
            runTask(coordinator.persistForLifecycleChange());
            break;
        case Then::freshStart:
            runTask(coordinator.startFreshSession());
            break;
        case Then::freshStartCannotDelete:
            // With the folder broken, the fresh start cannot delete the file, so the session and
            // its three unsaved turns remain, as the assertion below confirms.
            breakDataFolder();
            runTask(coordinator.startFreshSession());
            ASSERT_EQ(Access::activeSessionID(coordinator), workday.sessionID());
            break;
        case Then::allDataDeleted:
            runTask(coordinator.deleteAllData());
            break;
        case Then::sessionRecovered:
            runTask(coordinator.completePrivacySetup());
            runTask(coordinator.recoverPendingSession());
            ASSERT_EQ(Access::activeSessionID(coordinator), workday.sessionID());
            break;
        }
        EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), row.unsavedAfter);
        // A count that returns to 0 makes a second emission (3 then 0). A count still at 3 leaves
        // the single emission from the first failure.
        EXPECT_EQ(notifications.count(), row.unsavedAfter == 0 ? 2 : 1);
    }
}

// The quit question names what quitting would lose: the turns of the failed
// checkpoint that the session's file does not hold as they are, not every
// turn of the session.
TEST(AppCoordinatorCheckpoints, TurnsTheSessionsFileHoldsAreNotCountedAsUnsaved)
{
    struct Row {
        const char* label;
        // The turns of the file's checkpoint, before the failure.
        int savedTurns;
        // A turn of the file changed in memory since.
        bool correctedSince;
        int unsaved;
    };
    const Row rows[] = {
        { "every turn on disk", 3, false, 0 },
        { "one turn came since", 2, false, 1 },
        { "one turn was corrected since", 3, true, 1 },
        { "none on disk", 0, false, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Workday workday(WorkdayState::paused);
        AppCoordinator& coordinator = *workday.coordinator;
        const auto start = *coordinator.startedAt();
        std::vector<SpeechTurn> turns = workday.builderTurns;
        // The first savedTurns builder turns are checkpointed while the keychain works. This is
        // what the file holds before the failure.
        if (row.savedTurns > 0) {
            Access::restoreBuilderTurns(coordinator, start, { turns.begin(), turns.begin() + row.savedTurns });
            runTask(coordinator.persistForLifecycleChange());
            ASSERT_TRUE(coordinator.lastTranscriptSavedAt().has_value());
        }
        if (row.correctedSince) {
            // Changing turn 1's text makes memory differ from the file's copy of that turn even
            // though the ids match.
            turns[1].text += QStringLiteral(" Corrected.");
        }
        Access::restoreBuilderTurns(coordinator, start, turns);

        // Only the failing checkpoint computes what is unsaved, against the file written above.
        // Traced: 2 on disk and 3 in memory give 1; 3 on disk with turn 1 edited give 1; none on
        // disk gives 3.
        workday.environment.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        runTask(coordinator.persistForLifecycleChange());

        EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), row.unsaved);
    }
}

TEST(AppCoordinatorCheckpoints, ACheckpointNeedsASessionAndAStart)
{
    // No session is opened here, only the paused state set, so the checkpoint finds no session or
    // start time.
    CoordinatorEnvironment environment;
    environment.attest();
    const auto coordinator = environment.launch();
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);

    runTask(coordinator->persistForLifecycleChange());

    // The missing-session event is logged, and the lifecycle event still follows it.
    EXPECT_EQ(environment.coordinatorEvents(),
        (QStringList { "app_ready", "local_checkpoint_missing_session", "lifecycle_checkpoint_saved" }));
}

TEST(AppCoordinatorCheckpoints, ContinuingAfterAReviewMakesTheSessionRecoverableWithItsCorrections)
{
    Workday workday(WorkdayState::completed);
    // Sets a review archive id so the test can check that continuing clears it.
    CoordinatorState::setCurrentReviewArchiveID(*workday.coordinator, Platform::Uuid::random());

    runTask(workday.coordinator->continueWorkdayFromReview());

    AppCoordinator& coordinator = *workday.coordinator;
    // Continuing puts both selection turns back into the builder, including the excluded
    // selection[1], whose text becomes the latest transcript. The session is checkpointed at the
    // capturing stage and becomes the store's most recent recoverable session.
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(coordinator.currentReviewArchiveID(), std::nullopt);
    EXPECT_EQ(coordinator.speechTurnCount(), 2);
    EXPECT_EQ(coordinator.latestTranscript(), workday.selection[1].text);
    EXPECT_EQ(Access::builderTurns(coordinator), workday.selection);
    EXPECT_EQ(coordinator.turnsForReview(), workday.selection);
    const auto written = workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->stage(), PersistedSessionStage::capturing);
    EXPECT_EQ(written->turns(), workday.selection);
    EXPECT_EQ(runTask(workday.environment.sessionStore.mostRecentRecoverable())->id(), workday.sessionID());
    EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("workday_continued_from_review"));
}

TEST(AppCoordinatorCheckpoints, PrivacySetupNeedsTheTickAndThenOffersTheUnsubmittedSession)
{
    CoordinatorEnvironment environment;
    // A four-turn selection-stage session is stored before launch, and consent is not attested, so
    // the coordinator starts in setup.
    storeSession(environment.clock, 4, PersistedSessionStage::selectingTurns);
    const auto coordinator = environment.launch();

    // Without the workplace-permission tick, setup refuses: the state stays setupRequired, no
    // attestation is stored, and no app_ready is logged because the launch was not attested.
    runTask(coordinator->completePrivacySetup());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(environment.stores.consent.hasCurrentAttestation());
    EXPECT_EQ(environment.coordinatorEvents(), QStringList { "privacy_setup_required" });

    CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, true);
    runTask(coordinator->completePrivacySetup());

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_TRUE(environment.stores.consent.hasCurrentAttestation());
    // The summary carries the stored file's turn count, 4 here, taken from storeSession.
    EXPECT_EQ(coordinator->pendingRecoverySummary(),
        QStringLiteral("发现一份未提交的本地加密转写（4 段）。恢复不会重新开启麦克风。"));
    EXPECT_EQ(environment.coordinatorEvents().last(), QStringLiteral("privacy_setup_completed"));
}

TEST(AppCoordinatorCheckpoints, PrivacySetupAfterAWithdrawalOffersTheSessionItSaved)
{
    enum class Withdrawal { revocation, settingsRestore };
    for (const Withdrawal withdrawal : { Withdrawal::revocation, Withdrawal::settingsRestore }) {
        SCOPED_TRACE(static_cast<int>(withdrawal));
        Workday workday(WorkdayState::paused);
        AppCoordinator& coordinator = *workday.coordinator;
        const Platform::Uuid sessionID = workday.sessionID();
        if (withdrawal == Withdrawal::revocation) {
            runTask(coordinator.revokeWorkplaceConsent());
        } else {
            // Restoring default settings withdraws consent just as revocation does, and both must
            // leave the workday in setupRequired.
            EXPECT_TRUE(runTask(coordinator.restoreDefaultSettings()));
        }
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);

        CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
        runTask(coordinator.completePrivacySetup());

        // The count of 3 shows that the withdrawal saved the paused session's three builder turns
        // to its file before setup offered it.
        EXPECT_EQ(coordinator.pendingRecoverySummary(),
            QStringLiteral("发现一份未提交的本地加密转写（3 段）。恢复不会重新开启麦克风。"));
        runTask(coordinator.recoverPendingSession());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
        EXPECT_EQ(Access::activeSessionID(coordinator), sessionID);
        EXPECT_EQ(Access::builderTurns(coordinator), workday.builderTurns);
    }
}

// A withdrawal leaves its session in memory, and the privacy setup offers it
// again from its file; a checkpoint that failed as consent went leaves that
// file short. Recovering it saves what memory holds first, and brings that
// back rather than the shorter file.
TEST(AppCoordinatorCheckpoints, RecoveringTheSessionAWithdrawalLeftBringsBackWhatMemoryHeld)
{
    Workday workday(WorkdayState::paused);
    AppCoordinator& coordinator = *workday.coordinator;
    const auto start = *coordinator.startedAt();
    // Memory holds the first two builder turns when this checkpoint runs, so the file holds 2
    // turns.
    Access::restoreBuilderTurns(coordinator, start, { workday.builderTurns.begin(), workday.builderTurns.end() - 1 });
    runTask(coordinator.persistForLifecycleChange());
    Access::restoreBuilderTurns(coordinator, start, workday.builderTurns);
    auto& keychain = workday.environment.keychain.store();
    // With the keyring locked, the revocation's checkpoint fails, which leaves the third turn as
    // the single unsaved one.
    keychain.setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    runTask(coordinator.revokeWorkplaceConsent());
    ASSERT_EQ(coordinator.unsavedTranscriptTurnCount(), 1);
    keychain.setFailure(std::nullopt);
    CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
    runTask(coordinator.completePrivacySetup());
    // The offer counts the 2 turns of the shorter file, while memory still holds 3.
    ASSERT_EQ(coordinator.pendingRecoverySummary(),
        QStringLiteral("发现一份未提交的本地加密转写（2 段）。恢复不会重新开启麦克风。"));

    runTask(coordinator.recoverPendingSession());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    // After recovery, memory and the file both hold all three turns, and nothing is left unsaved.
    EXPECT_EQ(Access::builderTurns(coordinator), workday.builderTurns);
    EXPECT_EQ(workday.checkpoint()->turns(), workday.builderTurns);
    EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 0);
}

// ---- Recovery

class AppCoordinatorRecovery : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;

    // Attests consent before launching, so the coordinator starts ready and finds the session the
    // test already stored.
    std::unique_ptr<AppCoordinator> launchWith(const PersistedWorkdaySession&)
    {
        environment.attest();
        return environment.launch();
    }
};

TEST_F(AppCoordinatorRecovery, ASessionSavedWhileCapturingComesBackPausedWithTheMicrophoneOff)
{
    // Stores a three-turn session at the capturing stage before launch.
    const auto stored = storeSession(environment.clock, 3, PersistedSessionStage::capturing);
    const auto coordinator = launchWith(stored);

    runTask(coordinator->recoverPendingSession());

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(Access::activeSessionID(*coordinator), stored.id());
    EXPECT_EQ(coordinator->startedAt(), stored.startedAt());
    EXPECT_TRUE(coordinator->turnsForReview().empty());
    // The stored turns go back into the builder and not into review, and the latest transcript is
    // the text of the last stored turn.
    EXPECT_EQ(Access::builderTurns(*coordinator), stored.turns());
    EXPECT_EQ(coordinator->speechTurnCount(), 3);
    EXPECT_EQ(coordinator->latestTranscript(), stored.turns().back().text);
    EXPECT_FALSE(environment.capture->isCapturing());
    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
    EXPECT_FALSE(Access::hasRecoverableSession(*coordinator));
    // The event's suffix is the recovered turn count, 3 here.
    EXPECT_EQ(environment.coordinatorEvents().last(), QStringLiteral("pending_session_recovered_3"));
}

TEST_F(AppCoordinatorRecovery, ASelectionComesBackWithItsExclusions)
{
    const auto start = environment.clock.now();
    const auto turns = makeTurns(3, start);
    // Turns 0 and 2 are excluded, so only turn 1 stays included, and the test checks that both
    // exclusions come back.
    const std::set excluded { turns[0].id, turns[2].id };
    // The session is built by hand rather than with storeSession so that the selection stage can
    // carry this exclusion set.
    PersistedWorkdaySession stored(
        Platform::Uuid::random(), start, start, turns, PersistedSessionStage::selectingTurns, excluded);
    Corvale::testing::sealedStore().save(stored);
    const auto coordinator = launchWith(stored);

    runTask(coordinator->recoverPendingSession());

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::selectingTurns);
    EXPECT_EQ(coordinator->turnsForReview(), turns);
    EXPECT_EQ(Access::excludedTurnIDs(*coordinator), excluded);
}

TEST_F(AppCoordinatorRecovery, RecoveringIsRefusedWhileCaptureRunsOrWindsDown)
{
    const auto stored = storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    const auto coordinator = launchWith(stored);
    // The summary taken before the attempts must still match afterwards, which shows a refused
    // recovery keeps its offer.
    const auto summary = coordinator->pendingRecoverySummary();
    // Recovery is refused in both capturing and finishing: the state, the offer and the absence of
    // an active session all stay as they were.
    for (const WorkdayState state : { WorkdayState::capturing, WorkdayState::finishing }) {
        CoordinatorState::setWorkdayState(*coordinator, state);
        runTask(coordinator->recoverPendingSession());
        EXPECT_EQ(coordinator->workdayState(), state);
        EXPECT_EQ(coordinator->pendingRecoverySummary(), summary);
        EXPECT_EQ(Access::activeSessionID(*coordinator), std::nullopt);
    }
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    // Even from ready, which recovery would normally leave for paused, preparing capture makes
    // recovery refuse, so the state stays ready.
    CoordinatorState::setIsPreparingCapture(*coordinator, true);
    runTask(coordinator->recoverPendingSession());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
}

TEST_F(AppCoordinatorRecovery, DiscardingDeletesTheFileAndClearsTheAlert)
{
    const auto stored = storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    const auto coordinator = launchWith(stored);

    // The file is deleted, the offer is cleared and the state stays ready.
    runTask(coordinator->discardPendingSession());

    EXPECT_FALSE(std::filesystem::exists(sessionFile(stored.id())));
    EXPECT_EQ(coordinator->settingsMessage(), QStringLiteral("未提交的本地转写已丢弃。"));
    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_EQ(environment.coordinatorEvents().last(), QStringLiteral("pending_session_discarded"));
}

TEST_F(AppCoordinatorRecovery, ADiscardRefusedForOwnershipKeepsTheAlert)
{
    const auto stored = storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    const auto coordinator = launchWith(stored);
    const auto summary = coordinator->pendingRecoverySummary();
    // With the local data given to another account, the discard is refused: the file stays and so
    // does the offer.
    environment.giveLocalDataToAnotherAccount();

    runTask(coordinator->discardPendingSession());

    EXPECT_EQ(coordinator->settingsMessage(), QStringLiteral("请先登录这份本机资料所属的账号，再丢弃内容。"));
    EXPECT_EQ(coordinator->pendingRecoverySummary(), summary);
    EXPECT_TRUE(std::filesystem::exists(sessionFile(stored.id())));
}

TEST_F(AppCoordinatorRecovery, AFailedDiscardStillClearsTheAlert)
{
    const auto stored = storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    const auto coordinator = launchWith(stored);
    // The discard is created while the store is held, the folder is broken before the hold is
    // released, and so the discard's delete fails.
    StorageHold hold;
    QCoro::Task<> discard = coordinator->discardPendingSession();
    breakDataFolder();
    hold.release();
    runTask(std::move(discard));

    EXPECT_EQ(coordinator->settingsMessage(), QStringLiteral("丢弃未提交转写失败。"));
    // Even a failed discard clears the offer, with its own message and failure event.
    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
    EXPECT_EQ(environment.coordinatorEvents().last(), QStringLiteral("pending_session_discard_failed"));
}

// ---- Fresh start

TEST(AppCoordinatorFreshStart, DeletesTheCheckpointAndResetsTheWorkday)
{
    Workday workday(WorkdayState::paused);
    // Checkpointing first makes a file exist for the fresh start to delete. The id is read before
    // the fresh start clears the active session.
    runTask(workday.coordinator->persistForLifecycleChange());
    const Platform::Uuid sessionID = workday.sessionID();
    AppCoordinator& coordinator = *workday.coordinator;
    // Leftover messages are set so the test can check that the fresh start clears them too.
    CoordinatorState::setCaptureErrorMessage(coordinator, QStringLiteral("old"));
    CoordinatorState::setReviewNotice(coordinator, QStringLiteral("old"));
    CoordinatorState::setPendingMicrophoneChangeName(coordinator, QStringLiteral("USB"));

    runTask(coordinator.startFreshSession());

    EXPECT_FALSE(std::filesystem::exists(sessionFile(sessionID)));
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_EQ(Access::activeSessionID(coordinator), std::nullopt);
    EXPECT_EQ(coordinator.startedAt(), std::nullopt);
    EXPECT_TRUE(coordinator.turnsForReview().empty());
    EXPECT_TRUE(Access::excludedTurnIDs(coordinator).empty());
    EXPECT_TRUE(Access::builderTurns(coordinator).empty());
    EXPECT_EQ(coordinator.speechTurnCount(), 0);
    EXPECT_EQ(coordinator.latestTranscript(), QString());
    EXPECT_EQ(coordinator.lastTranscriptSavedAt(), std::nullopt);
    EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);
    EXPECT_EQ(coordinator.reviewNotice(), std::nullopt);
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), std::nullopt);
    EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("new_session_ready"));
}

TEST(AppCoordinatorFreshStart, ACheckpointFileThatCannotBeDeletedChangesNothing)
{
    Workday workday(WorkdayState::paused);
    const Platform::Uuid sessionID = workday.sessionID();
    // The fresh start is held while the folder is broken, so its delete fails after release.
    StorageHold hold;
    QCoro::Task<> freshStart = workday.coordinator->startFreshSession();
    breakDataFolder();
    hold.release();
    runTask(std::move(freshStart));

    AppCoordinator& coordinator = *workday.coordinator;
    // A failed delete keeps the paused state, the session id and the builder turns, and shows an
    // error message instead.
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(Access::activeSessionID(coordinator), sessionID);
    EXPECT_EQ(coordinator.speechTurnCount(), 0);
    EXPECT_EQ(Access::builderTurns(coordinator), workday.builderTurns);
    EXPECT_TRUE(coordinator.captureErrorMessage()->startsWith(QStringLiteral("无法清除当前转写：")));
    EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("new_session_discard_failed"));
}

TEST(AppCoordinatorFreshStart, AnotherAccountsDataIsLeftAlone)
{
    Workday workday(WorkdayState::paused);
    // For another account's data the fresh start refuses with an ownership message and leaves the
    // workday paused.
    workday.environment.giveLocalDataToAnotherAccount();

    runTask(workday.coordinator->startFreshSession());

    EXPECT_EQ(workday.coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(
        workday.coordinator->captureErrorMessage(), QStringLiteral("请先登录这份本机资料所属的账号，再开始新的转写。"));
}

TEST(AppCoordinatorFreshStart, ACheckpointTakenWhileTheFileIsDeletedDoesNotBringTheSessionBack)
{
    Workday workday(WorkdayState::selectingTurns);
    // A selection-stage file exists before the fresh start begins.
    runTask(workday.coordinator->persistForLifecycleChange());
    const Platform::Uuid sessionID = workday.sessionID();

    // The checkpoint runs after the fresh-start task is created and before that task is run to
    // completion.
    QCoro::Task<> freshStart = workday.coordinator->startFreshSession();
    // The shell checkpoints as the window loses focus while the delete runs.
    runTask(workday.coordinator->persistForLifecycleChange());
    runTask(std::move(freshStart));

    // Once the fresh start ends, the file is gone and the store offers nothing to recover, even
    // though a checkpoint ran during the delete.
    EXPECT_FALSE(std::filesystem::exists(sessionFile(sessionID)));
    EXPECT_EQ(workday.coordinator->workdayState(), WorkdayState::ready);
    EXPECT_EQ(runTask(workday.environment.sessionStore.mostRecentRecoverable()), std::nullopt);
}

TEST(AppCoordinatorFreshStart, AConsentWithdrawnWhileTheFileIsDeletedKeepsThePrivacySetup)
{
    enum class Withdrawal { revocation, settingsRestore };
    for (const Withdrawal withdrawal : { Withdrawal::revocation, Withdrawal::settingsRestore }) {
        SCOPED_TRACE(static_cast<int>(withdrawal));
        Workday workday(WorkdayState::paused);
        AppCoordinator& coordinator = *workday.coordinator;
        StorageHold hold;
        QCoro::Task<> freshStart = coordinator.startFreshSession();
        // Consent is withdrawn while the fresh start's store work is held. The restore task is
        // itself created before release, because it needs the store too.
        if (withdrawal == Withdrawal::revocation) {
            runTask(coordinator.revokeWorkplaceConsent());
            hold.release();
        } else {
            QCoro::Task<bool> restore = coordinator.restoreDefaultSettings();
            hold.release();
            EXPECT_TRUE(runTask(std::move(restore)));
        }
        runTask(std::move(freshStart));

        // The withdrawal wins: setup is still required, the tick is cleared, and the fresh start
        // never reports new_session_ready.
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
        EXPECT_FALSE(coordinator.workplacePermissionConfirmed());
        EXPECT_FALSE(workday.environment.coordinatorEvents().contains(QStringLiteral("new_session_ready")));
    }
}

TEST(AppCoordinatorFreshStart, RecoveringIsRefusedWhileTheFileIsDeleted)
{
    CoordinatorEnvironment environment;
    environment.attest();
    // A two-turn session is stored on disk, while a different one-turn session is open in memory.
    const auto stored = storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    const auto coordinator = environment.launch();
    Access::openSession(*coordinator, environment.clock.now(), makeTurns(1, environment.clock.now()));
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    const auto summary = coordinator->pendingRecoverySummary();
    ASSERT_TRUE(summary.has_value());

    StorageHold hold;
    QCoro::Task<> freshStart = coordinator->startFreshSession();
    // While the fresh start is held, this recovery attempt does not bring back the stored session.
    runTask(coordinator->recoverPendingSession());
    EXPECT_EQ(Access::activeSessionID(*coordinator), std::nullopt);
    hold.release();
    runTask(std::move(freshStart));

    // The offer outlives the fresh start, to be taken up afterwards.
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_EQ(coordinator->pendingRecoverySummary(), summary);
    runTask(coordinator->recoverPendingSession());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(Access::activeSessionID(*coordinator), stored.id());
    EXPECT_EQ(Access::builderTurns(*coordinator), stored.turns());
}

// The first fresh start ends the session. The test then puts leftover completed-state data back
// without one.
TEST(AppCoordinatorFreshStart, WithoutASessionItResetsAtOnce)
{
    Workday workday(WorkdayState::completed);
    AppCoordinator& coordinator = *workday.coordinator;
    runTask(coordinator.startFreshSession());
    ASSERT_EQ(Access::activeSessionID(coordinator), std::nullopt);
    CoordinatorState::setWorkdayState(coordinator, WorkdayState::completed);
    CoordinatorState::setLatestTranscript(coordinator, QStringLiteral("left over"));
    CoordinatorState::setTurnsForReview(coordinator, workday.selection);

    // A held store would hold a delete: none is made.
    StorageHold hold;
    // With no session there is nothing to delete, so the fresh start finishes even though the
    // store is held.
    runTask(coordinator.startFreshSession());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_EQ(coordinator.latestTranscript(), QString());
    EXPECT_TRUE(coordinator.turnsForReview().empty());
    // Each of the two fresh starts logs new_session_ready once.
    EXPECT_EQ(workday.environment.coordinatorEvents().count(QStringLiteral("new_session_ready")), 2);
}

// ---- The transitions made here, one row per operation and state.

TEST(AppCoordinatorTransitions, CheckpointAndRecoveryOperationsMoveTheWorkdayOnlyFromTheirStates)
{
    enum class Operation { completePrivacySetup, recover, continueFromReview, startFresh };
    struct Row {
        Operation operation;
        WorkdayState from;
        WorkdayState to;
    };
    // Setup moves the workday only from setupRequired. Recovery moves it from ready or completed,
    // and continuing only from completed. A fresh start moves it from paused, selectingTurns or
    // completed, and leaves capturing and finishing as they are.
    const Row rows[] = {
        { Operation::completePrivacySetup, WorkdayState::setupRequired, WorkdayState::ready },
        { Operation::completePrivacySetup, WorkdayState::paused, WorkdayState::paused },
        { Operation::recover, WorkdayState::ready, WorkdayState::paused },
        { Operation::recover, WorkdayState::completed, WorkdayState::paused },
        { Operation::recover, WorkdayState::capturing, WorkdayState::capturing },
        { Operation::continueFromReview, WorkdayState::completed, WorkdayState::paused },
        { Operation::continueFromReview, WorkdayState::paused, WorkdayState::paused },
        { Operation::continueFromReview, WorkdayState::selectingTurns, WorkdayState::selectingTurns },
        { Operation::startFresh, WorkdayState::paused, WorkdayState::ready },
        { Operation::startFresh, WorkdayState::selectingTurns, WorkdayState::ready },
        { Operation::startFresh, WorkdayState::completed, WorkdayState::ready },
        { Operation::startFresh, WorkdayState::capturing, WorkdayState::capturing },
        { Operation::startFresh, WorkdayState::finishing, WorkdayState::finishing },
        { Operation::startFresh, WorkdayState::ready, WorkdayState::ready },
    };
    for (const Row& row : rows) {
        // Traces the operation and starting state as integers, so a failing row can be identified.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.operation) << " from " << static_cast<int>(row.from));
        CoordinatorEnvironment environment;
        environment.attest();
        // Each row gets a fresh environment with a stored two-turn session and an empty open
        // session, so recovery has something to take and a fresh start has a session to end.
        storeSession(environment.clock, 2, PersistedSessionStage::capturing);
        const auto coordinator = environment.launch();
        Access::openSession(*coordinator, environment.clock.now(), {});
        CoordinatorState::setWorkdayState(*coordinator, row.from);
        switch (row.operation) {
        case Operation::completePrivacySetup:
            runTask(coordinator->completePrivacySetup());
            break;
        case Operation::recover:
            runTask(coordinator->recoverPendingSession());
            break;
        case Operation::continueFromReview:
            runTask(coordinator->continueWorkdayFromReview());
            break;
        case Operation::startFresh:
            runTask(coordinator->startFreshSession());
            break;
        }
        EXPECT_EQ(coordinator->workdayState(), row.to);
    }
}

} // namespace AppCoordinatorCheckpointTests
