#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/Sleeper.h"

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace Platform {

// A token cancelled when another one is, or once a bound has passed,
// whichever comes first: for a call that takes a token and must not be
// waited for without end. The bound is waited out on `sleeper` by a thread
// of its own, from construction until destruction.
class BoundedCancellation {
public:
    BoundedCancellation(
        const CancellationToken& outer, std::chrono::duration<double> bound, Sleeper& sleeper = Sleeper::system());
    // Stops watching the bound and waits for the watch to end.
    ~BoundedCancellation();

    BoundedCancellation(const BoundedCancellation&) = delete;
    BoundedCancellation& operator=(const BoundedCancellation&) = delete;

    CancellationToken token() const { return source_.token(); }
    // Whether the bound cancelled the token (and not `outer` first).
    bool boundPassed() const noexcept { return boundPassed_.load(); }

private:
    struct Forward {
        CancellationSource* source;
        void operator()() const noexcept { source->cancel(); }
    };

    void watch(const std::stop_token& stop, std::chrono::duration<double> bound, Sleeper& sleeper);

    CancellationSource source_;
    std::atomic<bool> boundPassed_ { false };
    std::stop_callback<Forward> forward_;
    // Last: stopped and joined before the rest goes.
    std::jthread watch_;
};

} // namespace Platform
