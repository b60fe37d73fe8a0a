#pragma once

#include "Corvale/coordinator/WorkdayState.h"

#include <vector>

namespace Corvale {

// What "退出登录" on the account page runs, in order. A running capture is
// paused before the account signs out; a workday in any other state, paused,
// selecting turns or finishing included, is left as it is.
struct AccountSignOut {
    enum class Step {
        // CaptureController::pause()
        pauseWorkday,
        // account::BackendAccountModel::logout()
        logout,
    };

    // `state`: the workday's state when the sign-out starts.
    static std::vector<Step> steps(WorkdayState state);
};

} // namespace Corvale
