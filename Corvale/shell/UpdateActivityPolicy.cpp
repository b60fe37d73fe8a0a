/*
 * Decides whether an update check or restart may run now, from the workday state and three busy
 * flags.
 */
#include "Corvale/shell/UpdateActivityPolicy.h"

namespace Corvale {

bool UpdateActivityPolicy::canCheckOrRestart(
    WorkdayState state, bool preparing, bool finalizing, bool reviewBusy) noexcept
{
    if (preparing || finalizing || reviewBusy) {
        return false;
    }
    return state != WorkdayState::capturing && state != WorkdayState::finishing;
}

} // namespace Corvale
