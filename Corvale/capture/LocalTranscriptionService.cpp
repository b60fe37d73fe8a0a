#include "Corvale/capture/LocalTranscriptionService.h"

#include <QCoro/QCoroSignal>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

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

void LocalTranscriptionService::complete(quint64 run)
{
    lastCompletedRun_ = std::max(lastCompletedRun_, run);
    Q_EMIT runCompleted(run);
}

QCoro::Task<> LocalTranscriptionService::runEnded(quint64 run)
{
    QPointer<LocalTranscriptionService> self(this);
    while (self && lastCompletedRun_ < run) {
        co_await qCoro(this, &LocalTranscriptionService::runCompleted);
    }
}

} // namespace Corvale
