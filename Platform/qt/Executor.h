#pragma once

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>

namespace Platform::qt {

// A named set of worker threads that blocking work is handed to. Each kind
// of work has its own executor, so a slow kind (a 30-second HTTP call) never
// holds up another (a model load): see AppServices for the ones the
// application makes.
//
// Made, shut down and destroyed on the GUI thread; work may be handed over
// from any thread. Work is run in the order it was handed over; with one
// thread the executor is serial. Destroying it waits for all work handed
// over, unless shutdown() gave up on it.
class Executor {
public:
    Executor(QString name, int threadCount);
    ~Executor();

    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    const QString& name() const noexcept { return name_; }
    // The threads; none once shutdown() was called.
    QThreadPool* pool() noexcept { return closed_.load() ? nullptr : pool_; }

    // What shutdown() does with work handed over but not yet started.
    enum class QueuedWork { run, drop };

    // Waits at most `bound` for the work to end; the executor takes no more
    // afterwards. Work still running then is left to finish on its own (its
    // owner should have cancelled it first) and the destructor does not wait
    // for it either. Returns whether everything ended in time.
    bool shutdown(std::chrono::milliseconds bound, QueuedWork queued);

private:
    QString name_;
    QThreadPool* const pool_;
    std::atomic<bool> closed_ { false };
    bool abandoned_ = false;
};

} // namespace Platform::qt
