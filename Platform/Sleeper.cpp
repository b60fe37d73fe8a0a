/*
 * Implements the real sleeper as a condition-variable wait that nothing ever notifies, so it ends
 * only at the timeout or when the token's stop source requests a stop; system() hands out one
 * static instance.
 */
#include "Platform/Sleeper.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace Platform {

Sleeper::~Sleeper() = default;

Sleeper& Sleeper::system()
{
    static SystemSleeper sleeper;
    return sleeper;
}

void SystemSleeper::sleep(std::chrono::duration<double> seconds, const CancellationToken& cancellation)
{
    cancellation.throwIfCancelled();
    const double count = seconds.count();
    if (!(count > 0.0)) {
        return;
    }
    // Roughly a century: keeps the conversion to clock ticks from overflowing
    // for absurd or infinite requests.
    constexpr double longest = 3.0e9;
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::fmin(count, longest)));

    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    std::stop_token stop = cancellation.stopToken();
    // The predicate never holds, so the wait returns only on timeout or a stop request; the check
    // after it turns a stop into an exception.
    wakeUp.wait_for(lock, stop, wait, [] { return false; });
    cancellation.throwIfCancelled();
}

} // namespace Platform
