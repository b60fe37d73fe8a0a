#include "CaptureHarness.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;
using Platform::keychain::KeychainError;

namespace AppCoordinatorSessionReplacementTests {

using Access = AppCoordinatorTestAccess;

const QString said = QStringLiteral("We should ship it on Friday.");
// Close enough to extend the paragraph `said` began.
const QString saidNext = QStringLiteral("Unless the tests fail.");

int count(const QStringList& codes, const QString& code)
{
    return static_cast<int>(codes.count(code));
}

bool holds(const std::vector<SpeechTurn>& turns, const QString& text)
{
    return std::any_of(turns.begin(), turns.end(), [&](const SpeechTurn& turn) { return turn.text.contains(text); });
}

// A workday whose session holds a paragraph only memory has: capture runs,
// `said` is saved, then the keyring refuses, so `saidNext`, which extends
// that paragraph, is in no file.
struct HeldParagraph {
    CaptureWorkday workday;
    CoordinatorEnvironment& environment = workday.environment;
    AppCoordinator* coordinator = nullptr;
    // On offer from the launch, when the row asks for it.
    std::optional<PersistedWorkdaySession> earlier;
    // The session holding the paragraph.
    Platform::Uuid held;

    explicit HeldParagraph(bool earlierOnOffer, bool ownedByAnAccount)
    {
        if (earlierOnOffer) {
            earlier = storeSession(environment.clock, 3, PersistedSessionStage::capturing);
        }
        if (ownedByAnAccount) {
            signIn(QStringLiteral("user-1"));
            environment.sealed.claimLocalOwner(QStringLiteral("production_user-1"));
        }
        coordinator = &workday.capturing();
        held = *Access::activeSessionID(*coordinator);
        workday.service().send(finalUpdate(0, said));
        workday.settleStorage();
        lockKeyring(true);
        workday.service().send(finalUpdate(1600, saidNext));
        settleStorage();
        EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 1);
    }

    // The checkpoints queued so far are written (or refused) and their
    // outcome is on the coordinator; needs no key.
    void settleStorage()
    {
        runTask(environment.sessionStore.unacknowledgedLostKeyFolders());
        QCoreApplication::processEvents();
    }

    void lockKeyring(bool locked)
    {
        environment.keychain.store().setFailure(
            locked ? std::optional(KeychainError::Kind::interactionNotAllowed) : std::nullopt);
    }

    void signIn(const QString& accountID)
    {
        environment.account = FakeAccountModel::signedInAs(accountID);
        environment.accountChanged();
    }

    // The privacy setup confirmed again after a withdrawal.
    void setUpAgain()
    {
        CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, true);
        runTask(coordinator->completePrivacySetup());
    }

    std::optional<PersistedWorkdaySession> heldFile() const { return Corvale::testing::sealedStore().session(held); }
};

// Every way of putting another session in the place of the one the workday
// holds, from wherever that one was left, with a paragraph only memory
// holds: a start after a withdrawn consent (nothing on offer, or that
// session itself on offer: the menu-bar item starts while the question is
// up), after a settings restore, and continuing the earlier session over
// the open one, also after a sign-out or a switch to another account and
// back. With the keyring back by then the paragraph goes into its
// session's file first and the way goes on; with the keyring still
// refusing nothing is replaced, the paragraph stays held and counted, and
// the user is asked.
TEST(AppCoordinatorSessionReplacement, NoWayDropsAParagraphOnlyMemoryHoldsUnasked)
{
    struct Row {
        const char* name;
        bool earlierOnOffer;
        bool ownedByAnAccount;
        // From the capture holding the paragraph to just before the way.
        std::function<void(HeldParagraph&)> leave;
        SessionReplacement way;
    };
    const Row rows[] = {
        { "a start after a withdrawal, nothing on offer", false, false,
            [](HeldParagraph& day) {
                runTask(day.coordinator->pause());
                runTask(day.coordinator->revokeWorkplaceConsent());
                // Set up again while the keyring still refuses: the store
                // cannot be read, so nothing is offered.
                day.setUpAgain();
                EXPECT_EQ(day.coordinator->pendingRecoverySummary(), std::nullopt);
            },
            SessionReplacement::newSession },
        { "a start while the withdrawn session is on offer", false, false,
            [](HeldParagraph& day) {
                runTask(day.coordinator->pause());
                runTask(day.coordinator->revokeWorkplaceConsent());
                day.lockKeyring(false);
                day.setUpAgain();
                EXPECT_EQ(day.coordinator->pendingRecoverySummary(),
                    QStringLiteral("发现一份未提交的本地加密转写（1 段）。恢复不会重新开启麦克风。"));
            },
            SessionReplacement::newSession },
        { "a start after a settings restore", false, false,
            [](HeldParagraph& day) {
                runTask(day.coordinator->pause());
                EXPECT_TRUE(runTask(day.coordinator->restoreDefaultSettings()));
                day.lockKeyring(false);
                day.setUpAgain();
            },
            SessionReplacement::newSession },
        { "continuing the earlier session over the open one", true, false,
            [](HeldParagraph& day) { runTask(day.coordinator->pause()); }, SessionReplacement::recovery },
        { "continuing the earlier session after a switch to another account and back", true, true,
            [](HeldParagraph& day) {
                // What the account page's sign-out runs.
                runTask(day.coordinator->pause());
                day.environment.account = FakeAccountModel::signedOut();
                day.environment.accountChanged();
                day.signIn(QStringLiteral("user-2"));
                runTask(day.coordinator->start());
                EXPECT_EQ(day.coordinator->workdayState(), WorkdayState::paused);
                day.signIn(QStringLiteral("user-1"));
            },
            SessionReplacement::recovery },
    };
    for (const Row& row : rows) {
        for (const bool keyringBack : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (keyringBack ? ", the keyring back" : ", the keyring refusing"));
            HeldParagraph day(row.earlierOnOffer, row.ownedByAnAccount);
            AppCoordinator& coordinator = *day.coordinator;
            row.leave(day);
            ASSERT_EQ(coordinator.unsavedTranscriptTurnCount(), 1);
            const WorkdayState before = coordinator.workdayState();
            day.lockKeyring(!keyringBack);

            if (row.way == SessionReplacement::newSession) {
                runTask(coordinator.start());
            } else {
                runTask(coordinator.recoverPendingSession());
            }
            day.settleStorage();

            if (keyringBack) {
                const auto file = day.heldFile();
                ASSERT_TRUE(file.has_value());
                EXPECT_TRUE(holds(file->turns(), saidNext));
                EXPECT_NE(Access::activeSessionID(coordinator), day.held) << "the way went on";
                EXPECT_EQ(coordinator.heldSessionReplacement(), std::nullopt);
                continue;
            }
            EXPECT_EQ(coordinator.workdayState(), before);
            EXPECT_EQ(Access::activeSessionID(coordinator), day.held);
            EXPECT_TRUE(holds(Access::builderTurns(coordinator), saidNext));
            EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 1);
            EXPECT_EQ(coordinator.heldSessionReplacement(), row.way);
            const QString event = row.way == SessionReplacement::newSession
                ? QStringLiteral("capture_start_held_unsaved_1")
                : QStringLiteral("pending_session_recovery_held_unsaved_1");
            EXPECT_EQ(count(day.environment.coordinatorEvents(), event), 1);
        }
    }
}

// The question named one paragraph, and another could not be saved before
// the answer: agreeing to lose one replaces nothing and asks again, with
// two; agreeing to lose the two asked about goes on, and says what was lost.
TEST(AppCoordinatorSessionReplacement, AgreeingToLoseFewerParagraphsThanAreUnsavedReplacesNothing)
{
    for (const SessionReplacement way : { SessionReplacement::newSession, SessionReplacement::recovery }) {
        const bool recovery = way == SessionReplacement::recovery;
        SCOPED_TRACE(recovery ? "continuing the earlier session" : "a start");
        HeldParagraph day(recovery, false);
        AppCoordinator& coordinator = *day.coordinator;
        day.workday.service().send(finalUpdate(30000, QStringLiteral("The budget review moved to Monday.")));
        runTask(coordinator.pause());
        if (!recovery) {
            runTask(coordinator.revokeWorkplaceConsent());
            day.setUpAgain();
        }
        ASSERT_EQ(coordinator.unsavedTranscriptTurnCount(), 2);
        runTask(recovery ? coordinator.recoverPendingSession() : coordinator.start());
        ASSERT_EQ(coordinator.heldSessionReplacement(), way);

        runTask(coordinator.replaceLosingUnsavedTurns(1));

        EXPECT_EQ(Access::activeSessionID(coordinator), day.held);
        EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 2);
        EXPECT_EQ(coordinator.heldSessionReplacement(), way);

        runTask(coordinator.replaceLosingUnsavedTurns(2));

        EXPECT_NE(Access::activeSessionID(coordinator), day.held);
        EXPECT_EQ(coordinator.heldSessionReplacement(), std::nullopt);
        const QString lost = recovery ? QStringLiteral("pending_session_recovery_lost_unsaved_2")
                                      : QStringLiteral("capture_start_lost_unsaved_2");
        EXPECT_EQ(count(day.environment.coordinatorEvents(), lost), 1);
    }
}

// The workday may move on while the checkpoint before a replacement is
// written: the offer withdrawn or another session's offered instead, the
// consent withdrawn before a start. The answer was to what stood before, so
// nothing is replaced, with the keyring back and every paragraph saved, and
// nothing is asked, with the keyring refusing.
TEST(AppCoordinatorSessionReplacement, AChangeWhileTheCheckpointRunsReplacesNothing)
{
    struct Row {
        const char* name;
        SessionReplacement way;
        // What is still to be written once the storage goes on, if anything.
        std::function<std::optional<QCoro::Task<>>(HeldParagraph&)> change;
    };
    const Row rows[] = {
        { "the offer withdrawn", SessionReplacement::recovery,
            [](HeldParagraph& day) -> std::optional<QCoro::Task<>> {
                day.coordinator->session().withdrawRecoveryOffer();
                return std::nullopt;
            } },
        { "another session offered", SessionReplacement::recovery,
            [](HeldParagraph& day) -> std::optional<QCoro::Task<>> {
                Access::offerRecovery(*day.coordinator,
                    PersistedWorkdaySession(Platform::Uuid::random(), day.earlier->startedAt(),
                        day.earlier->finishedAt(), makeTurns(2, day.earlier->startedAt()),
                        PersistedSessionStage::capturing, {}));
                return std::nullopt;
            } },
        { "the consent withdrawn", SessionReplacement::newSession,
            [](HeldParagraph& day) -> std::optional<QCoro::Task<>> {
                return day.coordinator->revokeWorkplaceConsent();
            } },
    };
    for (const Row& row : rows) {
        for (const bool keyringBack : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (keyringBack ? ", the keyring back" : ", the keyring refusing"));
            const bool recovery = row.way == SessionReplacement::recovery;
            HeldParagraph day(recovery, false);
            AppCoordinator& coordinator = *day.coordinator;
            runTask(coordinator.pause());
            if (!recovery) {
                runTask(coordinator.revokeWorkplaceConsent());
                day.setUpAgain();
            }
            day.lockKeyring(!keyringBack);

            StorageHold storage;
            QCoro::Task<> way = recovery ? coordinator.recoverPendingSession() : coordinator.start();
            QCoreApplication::processEvents();
            std::optional<QCoro::Task<>> changing = row.change(day);
            storage.release();
            runTask(std::move(way));
            if (changing) {
                runTask(std::move(*changing));
            }
            day.settleStorage();

            EXPECT_EQ(Access::activeSessionID(coordinator), day.held);
            EXPECT_NE(coordinator.workdayState(), WorkdayState::capturing);
            EXPECT_EQ(coordinator.heldSessionReplacement(), std::nullopt);
            EXPECT_EQ(count(day.environment.coordinatorEvents(), QStringLiteral("capture_started")), 1);
            if (keyringBack) {
                const auto file = day.heldFile();
                ASSERT_TRUE(file.has_value());
                EXPECT_TRUE(holds(file->turns(), saidNext));
            } else {
                EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 1);
            }
        }
    }
}

// A withdrawn consent leaves the workday's session in memory, its checkpoint
// refused as consent went. Written later, before a start or the earlier
// session takes its place or as the application quits, it is written as it
// was left: a selection with its exclusions, though the workday no longer
// selects turns.
TEST(AppCoordinatorSessionReplacement, ASessionAWithdrawalLeftIsWrittenAsItWasLeft)
{
    enum class Writer { aStart, continuingTheEarlierSession, quitting };
    for (const WorkdayState leftIn : { WorkdayState::paused, WorkdayState::selectingTurns }) {
        for (const Writer writer : { Writer::aStart, Writer::continuingTheEarlierSession, Writer::quitting }) {
            const bool selecting = leftIn == WorkdayState::selectingTurns;
            const char* const writers[] = { "a start", "continuing the earlier session", "quitting" };
            SCOPED_TRACE(
                std::string(selecting ? "left selecting, " : "left paused, ") + writers[static_cast<int>(writer)]);
            CaptureWorkday workday;
            storeSession(workday.environment.clock, 2, PersistedSessionStage::capturing);
            AppCoordinator& coordinator = workday.launch();
            const auto start = workday.environment.clock.now() - std::chrono::minutes(30);
            const std::vector<SpeechTurn> turns = makeTurns(3, start);
            Access::openSession(coordinator, start, turns);
            CoordinatorState::setTurnsForReview(coordinator, turns);
            Access::setExcludedTurnIDs(coordinator, { turns[1].id });
            CoordinatorState::setWorkdayState(coordinator, leftIn);
            const Platform::Uuid left = *Access::activeSessionID(coordinator);
            auto& keychain = workday.environment.keychain.store();
            keychain.setFailure(KeychainError::Kind::interactionNotAllowed);
            runTask(coordinator.revokeWorkplaceConsent());
            ASSERT_EQ(coordinator.unsavedTranscriptTurnCount(), 3);
            keychain.setFailure(std::nullopt);
            CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
            runTask(coordinator.completePrivacySetup());

            switch (writer) {
            case Writer::aStart:
                runTask(coordinator.start());
                break;
            case Writer::continuingTheEarlierSession:
                runTask(coordinator.recoverPendingSession());
                break;
            case Writer::quitting:
                runTask(coordinator.persistForLifecycleChange());
                break;
            }

            const auto file = Corvale::testing::sealedStore().session(left);
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(
                file->stage(), selecting ? PersistedSessionStage::selectingTurns : PersistedSessionStage::capturing);
            EXPECT_EQ(file->turns(), turns);
            EXPECT_EQ(file->excludedTurnIDs(), selecting ? std::set { turns[1].id } : std::set<Platform::Uuid> {});
            if (writer == Writer::quitting) {
                EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 0) << "nothing for the quit question to name";
            } else {
                EXPECT_NE(Access::activeSessionID(coordinator), left) << "the way went on";
            }
        }
    }
}

} // namespace AppCoordinatorSessionReplacementTests
