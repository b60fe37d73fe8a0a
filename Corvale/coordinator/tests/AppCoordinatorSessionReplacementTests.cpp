#include "CaptureHarness.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;
using Platform::keychain::KeychainError;

namespace AppCoordinatorSessionReplacementTests {

using Access = AppCoordinatorTestAccess;

// A withdrawn consent leaves the workday's session in memory, its checkpoint
// refused as consent went. Written later, before the earlier session takes
// its place or as the application quits, it is written as it was left: a
// selection with its exclusions, though the workday no longer selects turns.
TEST(AppCoordinatorSessionReplacement, ASessionAWithdrawalLeftIsWrittenAsItWasLeft)
{
    enum class Writer { continuingTheEarlierSession, quitting };
    for (const WorkdayState leftIn : { WorkdayState::paused, WorkdayState::selectingTurns }) {
        for (const Writer writer : { Writer::continuingTheEarlierSession, Writer::quitting }) {
            const bool selecting = leftIn == WorkdayState::selectingTurns;
            SCOPED_TRACE(std::string(selecting ? "left selecting, " : "left paused, ")
                + (writer == Writer::quitting ? "quitting" : "continuing the earlier session"));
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

            if (writer == Writer::quitting) {
                runTask(coordinator.persistForLifecycleChange());
            } else {
                runTask(coordinator.recoverPendingSession());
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
                EXPECT_NE(Access::activeSessionID(coordinator), left);
            }
        }
    }
}

} // namespace AppCoordinatorSessionReplacementTests
