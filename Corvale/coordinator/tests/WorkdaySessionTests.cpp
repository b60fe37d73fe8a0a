/*
 * Tests WorkdaySession on its own, built from the environment's session store, consent and clock,
 * with local data always accessible and the encryption key hooks doing nothing. The tests cover
 * the state each operation that reaches other concerns leaves behind when no hook is wired, a
 * recovery offer refused while a deletion is counted as in progress, and restoring a selection
 * both in memory and in the sealed store.
 */
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace WorkdaySessionTests {

// The session alone, over the environment's store and consent, with no
// other concern wired to it.
class WorkdaySessionTest : public ::testing::Test {
protected:
    WorkdaySessionTest() { environment.attest(); }

    // Declared before session, whose initializer reads it, so it is built first.
    CoordinatorEnvironment environment;
    WorkdaySession session { WorkdaySession::Services {
        .sessionStore = environment.sessionStore,
        .consent = environment.stores.consent,
        .clock = environment.clock,
        .isLocalDataAccessible = [] { return true; },
        .prepareLocalEncryptionKey = [] {},
        .findLocalEncryptionKey = [] {},
    } };

    // A session begun 20 minutes ago whose turns were offered for review.
    void openSelectingSession(int turnCount)
    {
        // The turns are made from the same start the session is opened at.
        const auto start = environment.clock.now() - std::chrono::minutes(20);
        session.openSession(start);
        CoordinatorState::setTurnsForReview(session, makeTurns(turnCount, start));
        CoordinatorState::setWorkdayState(session, WorkdayState::selectingTurns);
    }

    std::optional<PersistedWorkdaySession> stored() const
    {
        // Dereferences the active session id, so a session must be open.
        return Corvale::testing::sealedStore().session(*session.activeSessionID());
    }
};

// What the coordinator wires in is optional: a session used without it
// (a test, a tool) must not call an empty hook.
TEST_F(WorkdaySessionTest, OperationsThatReachOtherConcernsRunWithoutHooks)
{
    struct Row {
        const char* name;
        WorkdayState from;
        std::function<void(WorkdaySession&)> operation;
        WorkdayState expected;
    };
    const std::vector<Row> rows {
        { "fresh start", WorkdayState::selectingTurns, [](WorkdaySession& s) { runTask(s.startFreshSession()); },
            WorkdayState::ready },
        { "continue", WorkdayState::completed, [](WorkdaySession& s) { runTask(s.continueWorkdayFromReview()); },
            WorkdayState::paused },
        { "deletion", WorkdayState::selectingTurns, [](WorkdaySession& s) { s.stopForDeletion(); },
            WorkdayState::ready },
        { "revocation", WorkdayState::paused, [](WorkdaySession& s) { runTask(s.revokeWorkplaceConsent()); },
            WorkdayState::setupRequired },
    };
    // Rows share one session; each attests again, confirms workplace permission and opens a new
    // selecting session before forcing its starting state.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        environment.attest();
        session.setWorkplacePermissionConfirmed(true);
        openSelectingSession(2);
        CoordinatorState::setWorkdayState(session, row.from);

        row.operation(session);

        EXPECT_EQ(session.workdayState(), row.expected);
    }
}

TEST_F(WorkdaySessionTest, AnOfferWaitsForADeletionUnderWay)
{
    // A session stored at the capturing stage with three turns, which lookUpRecoverableSession
    // then offers.
    const PersistedWorkdaySession left = storeSession(environment.clock, 3, PersistedSessionStage::capturing);
    runTask(session.lookUpRecoverableSession());
    ASSERT_TRUE(session.pendingRecoverySummary().has_value());
    {
        // While this counter lives a deletion counts as in progress, so recovery is refused and
        // the offer kept; leaving the scope ends it, as isDeletingLocalData then shows.
        const InProgressCount deleting = session.deletionInProgress();
        runTask(session.recoverPendingSession());
        EXPECT_EQ(session.activeSessionID(), std::nullopt) << "refused while the files may be going";
        EXPECT_TRUE(session.pendingRecoverySummary().has_value());
    }
    EXPECT_FALSE(session.isDeletingLocalData());

    // With no deletion under way, recovery opens the stored session paused with its three turns
    // and clears the offer.
    runTask(session.recoverPendingSession());

    EXPECT_EQ(session.activeSessionID(), left.id());
    EXPECT_EQ(session.workdayState(), WorkdayState::paused);
    EXPECT_EQ(session.speechTurnCount(), 3);
    EXPECT_FALSE(session.pendingRecoverySummary().has_value());
}

// A run that ends without a review hands back the selection it found,
// which the file then holds as a selection again.
TEST_F(WorkdaySessionTest, RestoringASelectionPutsItBackOnScreenAndOnDisk)
{
    openSelectingSession(4);
    const std::vector<SpeechTurn> found = session.turnsForReview();
    const std::set<Platform::Uuid> excluded { found[1].id };
    // Leaves the session as a run would: one turn, no exclusions, finishing.
    CoordinatorState::setTurnsForReview(session, { found[0] });
    CoordinatorState::setExcludedTurnIDs(session, {});
    CoordinatorState::setWorkdayState(session, WorkdayState::finishing);
    const int revision = session.reviewTurnListRevision();

    runTask(session.restoreSelection(found, excluded));

    EXPECT_EQ(session.workdayState(), WorkdayState::selectingTurns);
    EXPECT_EQ(session.turnsForReview(), found);
    EXPECT_EQ(session.excludedTurnIDs(), excluded);
    EXPECT_EQ(session.currentTranscriptTurns().size(), found.size());
    // Restoring bumps the list revision by exactly one.
    EXPECT_EQ(session.reviewTurnListRevision(), revision + 1);
    const auto written = stored();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->stage(), PersistedSessionStage::selectingTurns);
    EXPECT_EQ(written->turns(), found);
    EXPECT_EQ(written->excludedTurnIDs(), excluded);
}

} // namespace WorkdaySessionTests
