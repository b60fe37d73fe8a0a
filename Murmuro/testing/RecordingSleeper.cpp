/*
 * Records each requested wait in seconds under a mutex and returns at once; waits() hands back a
 * copy of the list.
 */
#include "Murmuro/testing/RecordingSleeper.h"

namespace Murmuro::testing {

void RecordingSleeper::sleep(std::chrono::duration<double> seconds, const Platform::CancellationToken& cancellation)
{
    {
        std::lock_guard lock(mutex_);
        waits_.push_back(seconds.count());
    }
    // The wait is recorded before the check, so a cancelled sleep still shows up in waits().
    cancellation.throwIfCancelled();
}

std::vector<double> RecordingSleeper::waits() const
{
    std::lock_guard lock(mutex_);
    return waits_;
}

} // namespace Murmuro::testing
