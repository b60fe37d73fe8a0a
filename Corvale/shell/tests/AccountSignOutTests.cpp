/*
 * Checks the steps AccountSignOut plans for each workday state: only a capturing workday is paused
 * first, with the pause before the logout, and every other state listed goes straight to logout.
 */
#include "Corvale/shell/AccountSignOut.h"

#include <gtest/gtest.h>

namespace account_sign_out_tests {

using Corvale::AccountSignOut;
using Corvale::WorkdayState;
using Step = AccountSignOut::Step;

TEST(AccountSignOut, OnlyARunningCaptureIsPausedAndAlwaysBeforeTheSignOut)
{
    const struct {
        WorkdayState state;
        std::vector<Step> steps;
    } cases[] = {
        { WorkdayState::capturing, { Step::pauseWorkday, Step::logout } },
        { WorkdayState::paused, { Step::logout } },
        { WorkdayState::ready, { Step::logout } },
        { WorkdayState::selectingTurns, { Step::logout } },
        { WorkdayState::finishing, { Step::logout } },
        { WorkdayState::completed, { Step::logout } },
        { WorkdayState::setupRequired, { Step::logout } },
    };
    for (const auto& c : cases) {
        // The state is streamed as its integer so that a failing expectation shows which row
        // failed.
        EXPECT_EQ(AccountSignOut::steps(c.state), c.steps) << static_cast<int>(c.state);
    }
}

} // namespace account_sign_out_tests
