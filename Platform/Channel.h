#pragma once

#include "Platform/CancellationToken.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Platform {

// How a channel ended: its producer finished it (normally or with an error),
// or its consumers went away (a read was cancelled, or the last consumer
// handle was dropped).
enum class ChannelTermination {
    finished,
    cancelled,
};

// An unbounded multi-producer channel that ends once, normally or with an
// error. The producer's `Sender` owns the channel; consumers read through
// `Receiver` handles made from it. Every value pushed before the end is
// delivered in order, however slowly the consumer reads; a cancelled channel
// drops what it still holds.
//
// All handles may be used from any thread. The termination handler runs once,
// on the thread that ended the channel, outside the channel's lock, so it may
// call back into the channel or into its owner.
template <typename T> class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<T> buffer;
        bool terminated = false;
        std::exception_ptr error;
        std::function<void(ChannelTermination)> onTermination;
        std::size_t receivers = 0;
    };

    // Marks the end under the lock and hands back the handler to run after it.
    static std::function<void(ChannelTermination)> endLocked(
        State& state, ChannelTermination how, std::exception_ptr error)
    {
        if (state.terminated) {
            return {};
        }
        state.terminated = true;
        state.error = std::move(error);
        if (how == ChannelTermination::cancelled) {
            state.buffer.clear();
        }
        state.changed.notify_all();
        return std::exchange(state.onTermination, {});
    }

    static void end(State& state, ChannelTermination how, std::exception_ptr error = {})
    {
        std::function<void(ChannelTermination)> handler;
        {
            std::lock_guard lock(state.mutex);
            handler = endLocked(state, how, std::move(error));
        }
        if (handler) {
            handler(how);
        }
    }

public:
    class Receiver;

    // The producer's end. Copies share the channel; when the last copy goes,
    // the channel finishes normally, so no consumer waits forever.
    class Sender {
    public:
        Sender()
            : link_(std::make_shared<Link>())
        {
        }

        // Pushes a value; false (and the value dropped) once the channel ended.
        bool yield(T value) const
        {
            State& state = *link_->state;
            std::lock_guard lock(state.mutex);
            if (state.terminated) {
                return false;
            }
            state.buffer.push_back(std::move(value));
            state.changed.notify_one();
            return true;
        }

        // Ends the channel; consumers still get the buffered values first.
        void finish() const { end(*link_->state, ChannelTermination::finished); }

        // Ends the channel with an error, thrown to the consumer once the
        // buffered values are read.
        void finish(std::exception_ptr error) const
        {
            end(*link_->state, ChannelTermination::finished, std::move(error));
        }

        // Ends the channel from the producer's side as a cancelled read
        // would: the buffered values are dropped.
        void cancel() const { end(*link_->state, ChannelTermination::cancelled); }

        // Runs once when the channel ends; at once when it already has.
        void setOnTermination(std::function<void(ChannelTermination)> handler) const
        {
            State& state = *link_->state;
            std::unique_lock lock(state.mutex);
            if (!state.terminated) {
                state.onTermination = std::move(handler);
                return;
            }
            lock.unlock();
            if (handler) {
                handler(ChannelTermination::finished);
            }
        }

        bool isTerminated() const
        {
            State& state = *link_->state;
            std::lock_guard lock(state.mutex);
            return state.terminated;
        }

        // A new consumer handle on this channel.
        Receiver receiver() const { return Receiver(link_->state); }

    private:
        struct Link {
            std::shared_ptr<State> state = std::make_shared<State>();
            ~Link() { end(*state, ChannelTermination::finished); }
        };

        std::shared_ptr<Link> link_;
    };

    // A consumer handle. Copies read the same channel (and compete for its
    // values). Dropping the last consumer handle cancels the channel. A
    // moved-from handle may only be assigned to or destroyed.
    class Receiver {
    public:
        Receiver(const Receiver& other)
            : Receiver(other.state_)
        {
        }
        Receiver(Receiver&& other) noexcept
            : state_(std::exchange(other.state_, nullptr))
        {
        }
        Receiver& operator=(Receiver other) noexcept
        {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Receiver()
        {
            if (!state_) {
                return;
            }
            bool last = false;
            {
                std::lock_guard lock(state_->mutex);
                last = --state_->receivers == 0;
            }
            if (last) {
                end(*state_, ChannelTermination::cancelled);
            }
        }

        // Waits for the next value. Returns nothing once the channel finished
        // and every value was read, and when `token` is cancelled, which also
        // cancels the channel. A channel that finished with an error throws
        // that error once, after its values.
        std::optional<T> next(const CancellationToken& token = {}) const
        {
            State& state = *state_;
            std::unique_lock lock(state.mutex);
            if (!token.isCancelled()) {
                state.changed.wait(
                    lock, token.stopToken(), [&state] { return !state.buffer.empty() || state.terminated; });
            }
            if (!token.isCancelled() || state.terminated) {
                return takeLocked(state);
            }
            std::function<void(ChannelTermination)> handler = endLocked(state, ChannelTermination::cancelled, {});
            lock.unlock();
            if (handler) {
                handler(ChannelTermination::cancelled);
            }
            return std::nullopt;
        }

        // The next value if one is buffered, without waiting; otherwise as
        // next() on an ended channel, or nothing while it is still open.
        std::optional<T> tryNext() const
        {
            std::lock_guard lock(state_->mutex);
            return takeLocked(*state_);
        }

        bool isTerminated() const
        {
            std::lock_guard lock(state_->mutex);
            return state_->terminated;
        }

        // Whether both handles read the same channel.
        bool operator==(const Receiver& other) const { return state_ == other.state_; }

    private:
        friend class Sender;

        explicit Receiver(std::shared_ptr<State> state)
            : state_(std::move(state))
        {
            if (state_) {
                std::lock_guard lock(state_->mutex);
                ++state_->receivers;
            }
        }

        static std::optional<T> takeLocked(State& state)
        {
            if (!state.buffer.empty()) {
                T value = std::move(state.buffer.front());
                state.buffer.pop_front();
                return value;
            }
            if (state.terminated && state.error) {
                std::rethrow_exception(std::exchange(state.error, nullptr));
            }
            return std::nullopt;
        }

        std::shared_ptr<State> state_;
    };
};

} // namespace Platform
