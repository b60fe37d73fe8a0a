/*
 * Only a capturing workday gets a pause step before the logout; every other state gets logout
 * alone.
 */
#include "Corvale/shell/AccountSignOut.h"

namespace Corvale {

std::vector<AccountSignOut::Step> AccountSignOut::steps(WorkdayState state)
{
    if (state == WorkdayState::capturing) {
        return { Step::pauseWorkday, Step::logout };
    }
    return { Step::logout };
}

} // namespace Corvale
