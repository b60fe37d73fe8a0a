/*
 * Tests that the row announcing a capture preparation appears only after the coordinator has been
 * preparing for 350 ms, fades in when it appears, and goes at once without a fade. The fixture
 * launches a coordinator, gives the row virtual sleeps on the coordinator's manual clock, records
 * each visibilityChanged signal and shows the row. Each test then flips the preparing flag and
 * moves the clock, settling the event loop after every step so that the row's waits and signals
 * have run before anything is checked.
 */
#include "Corvale/shell/PreparingCaptureRow.h"

#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/VirtualSleeps.h"

#include <gtest/gtest.h>

namespace preparing_capture_row_tests {

using namespace std::chrono_literals;
using Corvale::AppCoordinator;
using Corvale::PreparingCaptureRow;
using Corvale::testing::settle;

// The row of a page on screen, over a real coordinator whose preparation the
// test sets, waiting on the coordinator's manual clock.
class PreparingCaptureRowTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and each later member uses an earlier one: the
    // sleeps need env's clock, and the row needs the coordinator's session and the sleeps. This
    // order must stay.
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    Corvale::testing::VirtualSleeps sleeps { env.clock };
    PreparingCaptureRow row { coordinator->session(), sleeps.sleep() };
    // Each change of the row: true when it appeared (and whether it faded
    // in), false when it went.
    std::vector<std::pair<bool, bool>> changes;

    void SetUp() override
    {
        // Connected before shown() so that no change is missed; with the row as context object,
        // the connection goes away with the row.
        QObject::connect(&row, &PreparingCaptureRow::visibilityChanged, &row,
            [this](bool visible, bool animated) { changes.emplace_back(visible, animated); });
        // The row is shown here, so the fixture's tests change preparation on a row already on
        // screen; the test that needs preparation before showing builds its own row.
        row.shown();
        settle();
    }

    void prepare(bool preparing)
    {
        Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, preparing);
        settle();
    }

    // Moves the clock on and lets the woken run finish.
    void advance(std::chrono::milliseconds by)
    {
        sleeps.advance(by);
        settle();
    }
};

TEST_F(PreparingCaptureRowTest, AShortPreparationNeverShowsTheRow)
{
    prepare(true);
    // 200 ms is under the 350 ms wait. The further 500 ms after the end checks that ending the
    // preparation called off the wait rather than only delaying it.
    advance(200ms);
    prepare(false);
    advance(500ms);
    EXPECT_FALSE(row.isVisible());
    EXPECT_TRUE(changes.empty());
}

TEST_F(PreparingCaptureRowTest, ALongerPreparationShowsTheRowFrom350MillisecondsFadingIn)
{
    prepare(true);
    // Nothing shows at 349 ms. The next 1 ms reaches exactly 350 ms, so the threshold is
    // inclusive.
    advance(349ms);
    EXPECT_FALSE(row.isVisible());
    advance(1ms);
    EXPECT_TRUE(row.isVisible());
    advance(150ms);
    prepare(false);
    EXPECT_FALSE(row.isVisible()) << "gone as soon as the preparation ends";
    EXPECT_EQ(changes, (std::vector<std::pair<bool, bool>> { { true, true }, { false, false } }))
        << "it fades in and goes without a fade";
    // The first sleep the row requested is exactly 350 ms.
    EXPECT_EQ(sleeps.requested.front(), 350ms);
}

TEST_F(PreparingCaptureRowTest, APreparationEndingAndStartingAgainWaitsFromTheSecondStart)
{
    prepare(true);
    advance(300ms);
    prepare(false);
    advance(20ms);
    prepare(true);
    advance(300ms);
    EXPECT_FALSE(row.isVisible()) << "650 ms since the first start, 300 ms since the second";
    // 300 + 50 ms makes 350 ms since the second start.
    advance(50ms);
    EXPECT_TRUE(row.isVisible());
}

TEST_F(PreparingCaptureRowTest, APageOffScreenCallsOffTheWait)
{
    prepare(true);
    row.hidden();
    advance(1s);
    EXPECT_FALSE(row.isVisible());
    // Hiding called off the pending sleep, so none is left waiting even after 1 s.
    EXPECT_EQ(sleeps.sleeping(), 0u);
}

// This test does not use the fixture, which shows the row before a test can start a preparation.
// Here the preparation is already on when the row is built and shown, and the row still waits 350
// ms of clock before it appears.
TEST(PreparingCaptureRow, APageOpeningDuringAPreparationWaitsToo)
{
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    auto coordinator = env.launch();
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    Corvale::testing::VirtualSleeps sleeps { env.clock };
    PreparingCaptureRow row(coordinator->session(), sleeps.sleep());
    row.shown();
    settle();
    EXPECT_FALSE(row.isVisible());
    sleeps.advance(350ms);
    settle();
    EXPECT_TRUE(row.isVisible());
}

} // namespace preparing_capture_row_tests
