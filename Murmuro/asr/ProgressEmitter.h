#pragma once

#include "Platform/Channel.h"

#include <exception>
#include <memory>

namespace Murmuro {

// The progress of transcriptions longer than one window, as a stream of
// fractions from 0.0 to 1.0. A stream carries one session: 0.0 when it opens,
// one value per finished chunk, 1.0, then its end (normal or with the
// transcription's error). As soon as a stream has ended, or its consumer has
// cancelled a read or dropped every handle of it, the emitter opens the next
// session with 0.0 already buffered.
//
// Thread-safe; the lock is never held while a stream's termination handler
// runs.
class ProgressEmitter {
public:
    using Stream = Platform::Channel<double>::Receiver;

    ProgressEmitter();
    ~ProgressEmitter();
    ProgressEmitter(const ProgressEmitter&) = delete;
    ProgressEmitter& operator=(const ProgressEmitter&) = delete;

    // The open session's stream, opening a session when none is open.
    Stream ensureSession();
    // Same as ensureSession().
    Stream currentStream();

    // Pushes the value clamped to [0, 1] into an active session; otherwise
    // does nothing.
    void report(double progress);
    // Pushes 1.0 and ends the active session; opens a session (only 0.0 in it)
    // when there is none.
    void finishSession();
    // Ends the open session with the error, which the consumer's read throws.
    void failSession(std::exception_ptr error);

private:
    struct State;

    std::shared_ptr<State> state_;
};

} // namespace Murmuro
