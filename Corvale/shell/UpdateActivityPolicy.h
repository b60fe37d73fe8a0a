#pragma once

#include "Corvale/coordinator/WorkdayState.h"

namespace Corvale {

// When an update may be checked for or the application restarted for one:
// never while audio capture starts, runs or finishes, nor while a cloud
// review runs.
class UpdateActivityPolicy {
public:
    UpdateActivityPolicy() = delete;

    // False when `preparing`, `finalizing` or `reviewBusy`, or in
    // `capturing` and `finishing`; true otherwise.
    static bool canCheckOrRestart(WorkdayState state, bool preparing, bool finalizing, bool reviewBusy) noexcept;
};

} // namespace Corvale
