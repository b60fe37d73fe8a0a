#include "CaptureHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace ResumeCaptureErrorTests {

// An earlier failure stays on the workday page only until capture runs
// again: each failed resume shows its own reason, and a resume that succeeds
// clears the last one.
TEST(AppCoordinatorResume, TheCaptureErrorDescribesTheLastResume)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    runTask(coordinator.pause());

    workday.nextStartError = std::make_exception_ptr(std::runtime_error("The recogniser is not installed."));
    runTask(coordinator.resume());
    EXPECT_EQ(coordinator.captureErrorMessage(), QStringLiteral("The recogniser is not installed."));

    workday.nextStartError = nullptr;
    workday.input->format = std::nullopt;
    runTask(coordinator.resume());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(coordinator.captureErrorMessage(), QStringLiteral("没有可用的麦克风输入。"));

    workday.input->format = captureTestFormat;
    runTask(coordinator.resume());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);
}

} // namespace ResumeCaptureErrorTests
