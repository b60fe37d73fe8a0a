#include "Corvale/capture/LocalTranscriptionService.h"

#include "Corvale/capture/CaptureLog.h"
#include "Platform/CancellationToken.h"

#include <QCoro/QCoroFuture>
#include <QMetaObject>

namespace Corvale {

LocalTranscriptionService::PendingStart::PendingStart(LocalTranscriptionService* service, quint64 generation)
    : service_(service)
    , generation_(generation)
{
}

void LocalTranscriptionService::PendingStart::ensureCurrent() const
{
    if (!service_ || service_->startGeneration_ != generation_) {
        throw Platform::CancellationError();
    }
}

LocalTranscriptionService::LocalTranscriptionService(Platform::qt::Executor& engine, QObject* parent)
    : QObject(parent)
    , engine_(engine)
{
}

LocalTranscriptionService::~LocalTranscriptionService()
{
    if (run_) {
        run_->cancel();
        retired_.push_back(std::exchange(run_, nullptr));
    }
    const auto deadline = std::chrono::steady_clock::now() + workJoinBound;
    for (const std::shared_ptr<TranscriptionRun>& run : retired_) {
        run->cancel();
        if (!run->join(deadline)) {
            qCWarning(captureLog) << "a cancelled recognition did not return within" << workJoinBound.count()
                                  << "ms; it is left to end on its own";
        }
        run->detach();
    }
}

LocalTranscriptionService::PendingStart LocalTranscriptionService::beginStart()
{
    stop();
    return PendingStart(this, startGeneration_);
}

std::shared_ptr<TranscriptionRun> LocalTranscriptionService::openRun(
    UpdateHandler onTranscriptUpdate, TranscriptionRun::Job ending)
{
    const quint64 run = ++lastRun_;
    currentRun_ = run;
    onTranscriptUpdate_ = std::move(onTranscriptUpdate);
    TranscriptionRun::Receiver receiver { this, [this, run](const TranscriptUpdate& update) { deliver(run, update); },
        [this, run] { complete(run); }, [this, run](std::exception_ptr why) { reportRecognizerStopped(run, why); } };
    run_ = std::make_shared<TranscriptionRun>(engine_, std::move(receiver), std::move(ending));
    return run_;
}

void LocalTranscriptionService::stop()
{
    ++startGeneration_;
    closeInput(false);
    if (!run_) {
        return;
    }
    run_->cancel();
    retire(std::exchange(run_, nullptr));
    const quint64 run = std::exchange(currentRun_, 0);
    onTranscriptUpdate_ = {};
    // A finish() awaiting this run resumes on the next turn, not inside the caller.
    QMetaObject::invokeMethod(
        this, [this, run] { complete(run); }, Qt::QueuedConnection);
}

QCoro::Task<> LocalTranscriptionService::finish()
{
    closeInput(true);
    if (!run_) {
        co_return;
    }
    const quint64 run = currentRun_;
    run_->close();
    QCoro::Task<> ended = runEnded(run);
    co_await std::move(ended);
}

void LocalTranscriptionService::deliver(quint64 run, const TranscriptUpdate& update)
{
    if (run != currentRun_ || !onTranscriptUpdate_) {
        return;
    }
    // A copy: the handler may start a new run, which replaces it.
    const UpdateHandler handler = onTranscriptUpdate_;
    handler(update);
}

void LocalTranscriptionService::reportRecognizerStopped(quint64 run, const std::exception_ptr& why)
{
    if (run == currentRun_) {
        Q_EMIT recognizerStopped(why);
    }
}

// A run can be reported ended twice (stopped while its work also finished);
// only the first report counts.
void LocalTranscriptionService::complete(quint64 run)
{
    if (run <= lastEndedRun_) {
        return;
    }
    lastEndedRun_ = run;
    if (run == currentRun_) {
        currentRun_ = 0;
        onTranscriptUpdate_ = {};
        retire(std::exchange(run_, nullptr));
    }
    while (!runEndWaiters_.empty() && runEndWaiters_.begin()->first <= run) {
        runEndWaiters_.begin()->second.finish();
        runEndWaiters_.erase(runEndWaiters_.begin());
    }
}

// Waits on a future rather than on a signal: a signal that fires twice
// before the waiter resumes would resume it twice. A waiter whose service
// goes resumes too (the promise is cancelled) and must not touch it.
QCoro::Task<> LocalTranscriptionService::runEnded(quint64 run)
{
    if (lastEndedRun_ >= run) {
        co_return;
    }
    auto [waiter, created] = runEndWaiters_.try_emplace(run);
    if (created) {
        waiter->second.start();
    }
    QFuture<void> ended = waiter->second.future();
    co_await ended;
}

void LocalTranscriptionService::retire(std::shared_ptr<TranscriptionRun> run)
{
    std::erase_if(retired_, [](const std::shared_ptr<TranscriptionRun>& retired) { return retired->isIdle(); });
    if (run && !run->isIdle()) {
        retired_.push_back(std::move(run));
    }
}

} // namespace Corvale
