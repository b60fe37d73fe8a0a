#include "Corvale/capture/LocalTranscriptionService.h"

#include <QCoro/QCoroFuture>
#include <QMetaObject>

namespace Corvale {

quint64 LocalTranscriptionService::beginRun(UpdateHandler onTranscriptUpdate)
{
    onTranscriptUpdate_ = std::move(onTranscriptUpdate);
    return ++currentRun_;
}

void LocalTranscriptionService::abandonRun(quint64 run)
{
    if (run != currentRun_) {
        return;
    }
    ++currentRun_;
    onTranscriptUpdate_ = {};
    // A finish() awaiting this run resumes on the next turn, not inside the caller.
    QMetaObject::invokeMethod(this, [this, run] { complete(run); }, Qt::QueuedConnection);
}

void LocalTranscriptionService::postUpdate(quint64 run, TranscriptUpdate update)
{
    QMetaObject::invokeMethod(
        this,
        [this, run, update = std::move(update)] {
            if (run == currentRun_ && onTranscriptUpdate_) {
                // A copy: the handler may start a new run, which replaces it.
                const UpdateHandler handler = onTranscriptUpdate_;
                handler(update);
            }
        },
        Qt::QueuedConnection);
}

void LocalTranscriptionService::postRunCompleted(quint64 run)
{
    QMetaObject::invokeMethod(this, [this, run] { complete(run); }, Qt::QueuedConnection);
}

// A run can be reported ended twice (stopped while its thread also finished);
// only the first report counts.
void LocalTranscriptionService::complete(quint64 run)
{
    if (run <= lastCompletedRun_) {
        return;
    }
    lastCompletedRun_ = run;
    while (!runEndWaiters_.empty() && runEndWaiters_.begin()->first <= run) {
        runEndWaiters_.begin()->second.finish();
        runEndWaiters_.erase(runEndWaiters_.begin());
    }
    Q_EMIT runCompleted(run);
}

// Waits on a future rather than on the runCompleted signal: a signal that
// fires twice before the waiter resumes would resume it twice.
QCoro::Task<> LocalTranscriptionService::runEnded(quint64 run)
{
    if (lastCompletedRun_ >= run) {
        co_return;
    }
    auto [waiter, created] = runEndWaiters_.try_emplace(run);
    if (created) {
        waiter->second.start();
    }
    QFuture<void> ended = waiter->second.future();
    co_await ended;
}

} // namespace Corvale
