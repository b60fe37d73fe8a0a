#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/StartDetached.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Platform::qt {

// Work bound to a view's time on screen and to a key: it starts on the turn
// after the view is shown, is cancelled and started afresh whenever the key
// changes while the view is shown, and is cancelled when the view is hidden
// or this helper goes. Cancellation is cooperative: the work gets a token and
// checks it where it may stop, so a cancelled run can still finish the steps
// before its next check while its successor runs. GUI thread only; `context`
// must outlive the helper.
template <typename Key> class KeyedTask {
public:
    using Work = std::function<QCoro::Task<>(Key key, CancellationToken cancellation)>;

    KeyedTask(QObject* context, Work work, FailureHandler onFailure)
        : context_(context)
        , work_(std::move(work))
        , onFailure_(std::move(onFailure))
    {
    }
    ~KeyedTask() { cancelRun(); }

    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;

    // The view came on screen with `key`; a second call while shown does
    // nothing.
    void shown(Key key)
    {
        if (key_) {
            return;
        }
        key_ = std::move(key);
        startRun();
    }

    // Restarts the work when the view is shown and `key` differs from the
    // one it runs for.
    void keyChanged(Key key)
    {
        if (!key_ || *key_ == key) {
            return;
        }
        key_ = std::move(key);
        startRun();
    }

    void hidden()
    {
        key_.reset();
        cancelRun();
    }

    bool isShown() const noexcept { return key_.has_value(); }

private:
    void startRun()
    {
        cancelRun();
        auto run = std::make_shared<CancellationSource>();
        run_ = run;
        runOnNextTurn(context_, [work = work_, onFailure = onFailure_, key = *key_, run] {
            // Hidden or replaced before its turn came: it never starts.
            if (!run->isCancelled()) {
                startDetached(work(key, run->token()), onFailure);
            }
        });
    }

    void cancelRun()
    {
        if (run_) {
            run_->cancel();
            run_.reset();
        }
    }

    QObject* context_;
    Work work_;
    FailureHandler onFailure_;
    // The key while shown; none while hidden.
    std::optional<Key> key_;
    std::shared_ptr<CancellationSource> run_;
};

} // namespace Platform::qt
