#pragma once

#include "Platform/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <functional>

namespace Corvale {

// The pace of the processing page: how long each judged excerpt stays on
// screen and the fixed pauses between the review run's stages, so a user
// can follow the screening whatever the number of excerpts.
class ReviewProcessingPacer {
public:
    // Waits `duration` on the continuous clock; ends with CancellationError
    // at once when the token is or becomes cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds duration, Platform::CancellationToken)>;

    // After a new round of tiles appears.
    static constexpr std::chrono::milliseconds roundResetPause { 650 };
    // After the rule screening's summary sentence.
    static constexpr std::chrono::milliseconds screeningSummaryPause { 750 };
    // Before and after the tiles are filtered down to the chosen ones.
    static constexpr std::chrono::milliseconds filterPause { 900 };
    // While the saved review's cards settle.
    static constexpr std::chrono::milliseconds savingPause { 850 };

    static constexpr std::chrono::milliseconds shortestStep { 3 };
    static constexpr std::chrono::milliseconds longestStep { 260 };

    // Null sleeps on the event loop's timers.
    explicit ReviewProcessingPacer(Sleep sleep = nullptr);

    // The time a sequence of `count` excerpts is spread over: 6 s up to 20,
    // 10 s up to 100, 12 s up to 500, 14 s beyond.
    static std::chrono::milliseconds budget(std::size_t count);
    // Each excerpt takes two steps: budget / (2 * count) in whole
    // milliseconds, kept within 3...260 ms. No excerpts: the longest step.
    static std::chrono::milliseconds stepDelay(std::size_t count);

    // Waits `duration`; false when cancellation cut the wait short (or it
    // was cancelled before it began). Never throws CancellationError.
    QCoro::Task<bool> pause(std::chrono::milliseconds duration, Platform::CancellationToken cancellation) const;

private:
    Sleep sleep_;
};

} // namespace Corvale
