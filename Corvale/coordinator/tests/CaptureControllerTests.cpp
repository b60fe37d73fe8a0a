#include "Corvale/coordinator/tests/CaptureHarness.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace CaptureControllerTests {

// The processing page takes over the moment the workday starts finishing:
// it must already show the wait for the last results, not the stage of an
// earlier run.
TEST(CaptureController, FinishingShowsTheWaitForTheLastResultsAsItBegins)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    CoordinatorState::setReviewStage(coordinator, ReviewProcessingStage::saving);
    CoordinatorState::setReviewProgressText(coordinator, QStringLiteral("an earlier run"));
    std::optional<std::pair<ReviewProcessingStage, QString>> shownAsFinishingBegan;
    QObject::connect(&coordinator.session(), &WorkdaySession::workdayStateChanged, &coordinator, [&] {
        if (coordinator.workdayState() == WorkdayState::finishing && !shownAsFinishingBegan) {
            shownAsFinishingBegan = { coordinator.reviewStage(), coordinator.reviewProgressText() };
        }
    });

    runTask(coordinator.finish());

    ASSERT_TRUE(shownAsFinishingBegan.has_value());
    EXPECT_EQ(shownAsFinishingBegan->first, ReviewProcessingStage::finalizingTranscript);
    EXPECT_EQ(shownAsFinishingBegan->second, QStringLiteral("正在等待最后一段英文转写完成…"));
}

// Whether capture may start follows the attestation the session holds and
// the owner of the local data, each through its own object.
TEST(CaptureController, CanStartFollowsTheSessionAndTheLocalDataOwner)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    CaptureController& capture = coordinator.capture();
    const NotificationCounter changes(&capture, &CaptureController::canStartChanged);
    ASSERT_TRUE(capture.canStart());

    coordinator.session().setWorkplacePermissionConfirmed(false);
    EXPECT_FALSE(capture.canStart());
    EXPECT_EQ(changes.count(), 1);

    coordinator.session().setWorkplacePermissionConfirmed(true);
    workday.environment.giveLocalDataToAnotherAccount();
    workday.environment.ownership.ownerRecordChanged(QStringLiteral("production_someone-else"));
    EXPECT_FALSE(capture.canStart());
    EXPECT_EQ(changes.count(), 3);
}

// A deletion ends by blanking the live transcript: a capture started while
// it ran would lose what it had shown meanwhile. The start is refused
// instead, and works once the deletion is done.
TEST(CaptureController, NoCaptureStartsWhileLocalDataIsBeingDeleted)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    auto hold = std::make_unique<StorageHold>();
    QCoro::Task<> deletion = coordinator.deleteAllData();

    runTask(coordinator.start());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_FALSE(coordinator.isPreparingCapture());
    hold->release();
    runTask(std::move(deletion));
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);

    runTask(coordinator.start());
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    workday.service().send(finalUpdate(0, QStringLiteral("We should ship on Friday.")));
    workday.settleStorage();
    EXPECT_EQ(coordinator.latestTranscript(), QStringLiteral("We should ship on Friday."));
}

} // namespace CaptureControllerTests
