#pragma once

#include "Platform/CancellationToken.h"

#include <chrono>

namespace Platform {

// Anything that waits goes through a Sleeper, so tests can run on virtual
// time with a recording fake instead of the real clock.
class Sleeper {
public:
    virtual ~Sleeper();

    // Waits `seconds` (zero, negative or NaN: no wait) unless the token is or
    // becomes cancelled, in which case it throws CancellationError at once.
    virtual void sleep(std::chrono::duration<double> seconds, const CancellationToken& cancellation) = 0;

    // The process-wide real sleeper.
    static Sleeper& system();
};

// Waits on the real steady clock; a cancellation request wakes it immediately.
class SystemSleeper final : public Sleeper {
public:
    void sleep(std::chrono::duration<double> seconds, const CancellationToken& cancellation) override;
};

} // namespace Platform
