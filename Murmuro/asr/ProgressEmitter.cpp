#include "Murmuro/asr/ProgressEmitter.h"

#include <mutex>
#include <optional>

namespace Murmuro {

using Continuation = Platform::Channel<double>::Sender;

// The emitter keeps only the producer end: the streams it hands out are made
// from it on demand, so it never counts as a consumer and a consumer that
// drops its stream is noticed.
struct ProgressEmitter::State {
    std::mutex mutex;
    std::optional<Continuation> continuation;
    bool isActive = false;

    // Locked. Opens a session unless one is stored.
    void startSession(const std::weak_ptr<State>& self)
    {
        if (continuation) {
            return;
        }
        continuation.emplace();
        isActive = true;
        continuation->setOnTermination([self](Platform::ChannelTermination) {
            if (const auto state = self.lock()) {
                state->prepareNextSessionIfEnded(self);
            }
        });
        continuation->yield(0.0);
    }

    // Locked. A stored session that has ended is replaced at once, so nothing
    // reported afterwards is lost in it. The ended producer end is handed
    // back so that it is released after the lock.
    std::optional<Continuation> resetIfEnded(const std::weak_ptr<State>& self)
    {
        if (!continuation || !continuation->isTerminated()) {
            return std::nullopt;
        }
        return takeAndStartNext(self);
    }

    // Locked. Clears the session and opens the next one.
    std::optional<Continuation> takeAndStartNext(const std::weak_ptr<State>& self)
    {
        std::optional<Continuation> ended = std::exchange(continuation, std::nullopt);
        isActive = false;
        startSession(self);
        return ended;
    }

    void prepareNextSessionIfEnded(const std::weak_ptr<State>& self)
    {
        std::optional<Continuation> ended;
        std::lock_guard lock(mutex);
        ended = resetIfEnded(self);
    }
};

namespace {

// max(0, min(1, value)); NaN comes out as 1.
double clampedProgress(double value)
{
    const double capped = value < 1.0 ? value : 1.0;
    return capped >= 0.0 ? capped : 0.0;
}

} // namespace

ProgressEmitter::ProgressEmitter()
    : state_(std::make_shared<State>())
{
}

ProgressEmitter::~ProgressEmitter() = default;

ProgressEmitter::Stream ProgressEmitter::ensureSession()
{
    std::optional<Continuation> ended;
    std::lock_guard lock(state_->mutex);
    ended = state_->resetIfEnded(state_);
    state_->startSession(state_);
    return state_->continuation->receiver();
}

ProgressEmitter::Stream ProgressEmitter::currentStream()
{
    return ensureSession();
}

void ProgressEmitter::report(double progress)
{
    std::optional<Continuation> ended;
    std::lock_guard lock(state_->mutex);
    ended = state_->resetIfEnded(state_);
    if (state_->isActive && state_->continuation) {
        state_->continuation->yield(clampedProgress(progress));
    }
}

void ProgressEmitter::finishSession()
{
    std::optional<Continuation> finishing;
    {
        std::optional<Continuation> ended;
        std::lock_guard lock(state_->mutex);
        ended = state_->resetIfEnded(state_);
        if (state_->isActive && state_->continuation) {
            state_->continuation->yield(1.0);
            finishing = state_->takeAndStartNext(state_);
        } else if (!state_->continuation) {
            state_->startSession(state_);
        }
    }
    // Outside the lock: ending runs the termination handler, which takes it.
    if (finishing) {
        finishing->finish();
    }
}

void ProgressEmitter::failSession(std::exception_ptr error)
{
    std::optional<Continuation> failing;
    {
        std::optional<Continuation> ended;
        std::lock_guard lock(state_->mutex);
        ended = state_->resetIfEnded(state_);
        if (state_->continuation) {
            failing = state_->takeAndStartNext(state_);
        }
    }
    if (failing) {
        failing->finish(std::move(error));
    }
}

} // namespace Murmuro
