/*
 * Paces the processing page: budget maps an excerpt count to a total time, stepDelay splits it
 * into two clamped steps per excerpt, and pause waits through the injected or event-loop sleep,
 * turning cancellation into a false result.
 */
#include "Corvale/coordinator/ReviewProcessingPacer.h"

#include "Platform/qt/Sleep.h"

#include <algorithm>

namespace Corvale {

ReviewProcessingPacer::ReviewProcessingPacer(Sleep sleep)
    : sleep_(sleep ? std::move(sleep)
                   : Sleep([](std::chrono::milliseconds duration, Platform::CancellationToken cancellation) {
                         return Platform::qt::sleep(duration, std::move(cancellation));
                     }))
{
}

std::chrono::milliseconds ReviewProcessingPacer::budget(std::size_t count)
{
    using std::chrono::milliseconds;
    if (count <= 20) {
        return milliseconds(6'000);
    }
    if (count <= 100) {
        return milliseconds(10'000);
    }
    if (count <= 500) {
        return milliseconds(12'000);
    }
    return milliseconds(14'000);
}

std::chrono::milliseconds ReviewProcessingPacer::stepDelay(std::size_t count)
{
    if (count == 0) {
        return longestStep;
    }
    // Integer division truncates. 50 excerpts: 10000 / 100 = 100 ms. 5 excerpts: 6000 / 10 = 600,
    // clamped to 260. 3000 excerpts: 14000 / 6000 = 2, raised to 3.
    const auto perStep
        = static_cast<std::chrono::milliseconds::rep>(static_cast<std::size_t>(budget(count).count()) / (2 * count));
    return std::clamp(std::chrono::milliseconds(perStep), shortestStep, longestStep);
}

QCoro::Task<bool> ReviewProcessingPacer::pause(
    std::chrono::milliseconds duration, Platform::CancellationToken cancellation) const
{
    // Copied: the pacer may be a temporary of the caller's expression.
    const Sleep sleep = sleep_;
    try {
        co_await sleep(duration, cancellation);
    } catch (const Platform::CancellationError&) {
        co_return false;
    }
    // A sleep that completes while the token is cancelled also yields false.
    co_return !cancellation.isCancelled();
}

} // namespace Corvale
