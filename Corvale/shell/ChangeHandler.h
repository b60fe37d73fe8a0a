#pragma once

#include "Platform/qt/NextTurn.h"

#include <QObject>

#include <functional>
#include <utility>

namespace Corvale {

// Reacts to changes of one observed value the way the shell's views do:
// never for the value present when it is made, and on a later turn of the
// event loop, never inside the setter that caused the change (a reaction
// that pauses the workday must not run nested in a handler of the
// workday's own state). Several notifications before that turn make one
// comparison, against the last value the handler saw. GUI thread only.
template <typename T> class ChangeHandler final : public QObject {
public:
    using Read = std::function<T()>;
    using Handler = std::function<void(const T& old, const T& now)>;

    ChangeHandler(Read read, Handler handler, QObject* parent)
        : QObject(parent)
        , read_(std::move(read))
        , handler_(std::move(handler))
        , last_(read_())
    {
    }

    // Something the value depends on may have changed.
    void notify()
    {
        if (scheduled_) {
            return;
        }
        scheduled_ = true;
        Platform::qt::runOnNextTurn(this, [this] { compare(); });
    }

    // Calls notify() whenever `sender` emits `signal`.
    template <typename Sender, typename Signal> void follow(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this] { notify(); });
    }

private:
    void compare()
    {
        scheduled_ = false;
        T now = read_();
        if (now == last_) {
            return;
        }
        T old = std::exchange(last_, now);
        handler_(old, now);
    }

    Read read_;
    Handler handler_;
    T last_;
    bool scheduled_ = false;
};

} // namespace Corvale
