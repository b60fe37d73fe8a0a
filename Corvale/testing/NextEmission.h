#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace Corvale::testing {

// Awaits the next emission of `signal`, resuming on a later turn of the event
// loop. QCoro 0.8's qCoro(sender, signal) queues a call into its awaiter for
// every emission until the first is delivered, so a signal emitted twice in
// one turn resumes the coroutine again, from an awaiter that is gone; here
// the calls after the first, and any still queued when the awaiter goes, do
// nothing. A sender that is gone is never heard: the harness's time limit
// ends the wait.
template <typename Sender, typename Signal> class NextEmission {
public:
    NextEmission(Sender* sender, Signal signal)
        : sender_(sender)
        , signal_(signal)
    {
    }
    // The co_await may move the awaiter before it suspends.
    NextEmission(NextEmission&&) noexcept = default;
    NextEmission& operator=(NextEmission&&) = delete;
    ~NextEmission()
    {
        if (state_) {
            state_->heard = true;
            QObject::disconnect(state_->connection);
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        if (!sender_) {
            return;
        }
        state_->connection = QObject::connect(
            sender_, signal_, sender_,
            [state = state_, waiting] {
                if (state->heard) {
                    return;
                }
                state->heard = true;
                QObject::disconnect(state->connection);
                waiting.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }

private:
    struct State {
        QMetaObject::Connection connection;
        bool heard = false;
    };

    QPointer<Sender> sender_;
    Signal signal_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace Corvale::testing
