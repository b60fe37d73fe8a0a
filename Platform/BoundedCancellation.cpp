/*
 * Joins an outer token to a private CancellationSource through a stop callback. watch runs on its
 * own jthread, sleeps out the bound, and then cancels the source unless it was cancelled first.
 */
#include "Platform/BoundedCancellation.h"

namespace Platform {

BoundedCancellation::BoundedCancellation(
    const CancellationToken& outer, std::chrono::duration<double> bound, Sleeper& sleeper)
    : forward_(outer.stopToken(), Forward { &source_ })
    , watch_([this, bound, &sleeper](const std::stop_token& stop) { watch(stop, bound, sleeper); })
{
}

BoundedCancellation::~BoundedCancellation() = default;

void BoundedCancellation::watch(const std::stop_token& stop, std::chrono::duration<double> bound, Sleeper& sleeper)
{
    try {
        sleeper.sleep(bound, CancellationToken(stop));
    } catch (const CancellationError&) {
        // The jthread's stop request at destruction cuts the sleep short; then nothing is
        // cancelled and boundPassed stays false.
        return;
    }
    // An outer cancellation that came first keeps its meaning.
    if (!source_.isCancelled()) {
        boundPassed_ = true;
        source_.cancel();
    }
}

} // namespace Platform
