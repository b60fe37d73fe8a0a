/*
 * Runs a run's jobs on the engine executor with at most one Drain in flight. post, close and
 * cancel change the queue under mutex_ and call scheduleLocked, which starts a Drain only when
 * none is scheduled. Each Drain does one job, or the ending, through runNext and then schedules
 * the next while work remains. ended_ makes the ending run once, and scheduled_ turning false
 * wakes join(). Output goes out under deliveryMutex_ as queued calls to the receiver's object, so
 * detach() can cut it off.
 */
#include "Corvale/capture/TranscriptionRun.h"

#include "Corvale/capture/CaptureLog.h"
#include "Platform/DescribeException.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

namespace Corvale {

// One turn of the run on the executor: the next job, then the next turn.
// Deleted unrun when the executor drops queued work at shutdown, which ends
// the run so that nobody waits for it.
class TranscriptionRun::Drain : public QRunnable {
public:
    explicit Drain(std::shared_ptr<TranscriptionRun> run)
        : run_(std::move(run))
    {
    }
    // A Drain deleted without running means the executor dropped it. Refusing then ends the run,
    // instead of leaving scheduled_ true so that join() never returns.
    ~Drain() override
    {
        if (!ran_) {
            run_->refuse();
        }
    }

    void run() override
    {
        // Set before runNext, so the destructor that follows a real run does not refuse.
        ran_ = true;
        run_->runNext();
    }

private:
    std::shared_ptr<TranscriptionRun> run_;
    bool ran_ = false;
};

TranscriptionRun::TranscriptionRun(Platform::qt::Executor& engine, Receiver receiver, Job ending)
    : engine_(engine)
    , ending_(std::move(ending))
    , receiver_(std::move(receiver))
{
}

TranscriptionRun::~TranscriptionRun() = default;

bool TranscriptionRun::post(Job job)
{
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    jobs_.push_back(std::move(job));
    scheduleLocked();
    return true;
}

void TranscriptionRun::close()
{
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    closed_ = true;
    scheduleLocked();
}

void TranscriptionRun::cancel()
{
    // The token is cancelled before the lock is taken. A job already running sees it between its
    // steps, and every delivery check fails from here on.
    cancellation_.cancel();
    std::lock_guard lock(mutex_);
    jobs_.clear();
    // The run is closed as well, so the ending job is still scheduled after the cleared queue to
    // release what the run holds.
    closed_ = true;
    scheduleLocked();
}

void TranscriptionRun::scheduleLocked()
{
    // One drain at a time keeps jobs in order. Once the run has ended, nothing more is scheduled.
    if (scheduled_ || ended_) {
        return;
    }
    QThreadPool* pool = engine_.pool();
    // A null pool means the executor is gone. The run is refused at once instead of waiting for
    // work that cannot run.
    if (pool == nullptr) {
        refuseLocked();
        return;
    }
    scheduled_ = true;
    // The Drain holds a shared_ptr, which keeps the run alive until its job returns even when
    // every other owner has let go.
    pool->start(new Drain(shared_from_this()));
}

void TranscriptionRun::runNext()
{
    Job job;
    bool ending = false;
    {
        std::lock_guard lock(mutex_);
        if (!jobs_.empty()) {
            job = std::move(jobs_.front());
            jobs_.pop_front();
        } else {
            // The ending is chosen only when the queue is empty, so it follows every job posted
            // before the close. ended_ stops it from running twice.
            ending = closed_ && !ended_;
        }
    }
    if (ending) {
        // Jobs and the ending run outside mutex_, so post, close and cancel never wait for
        // recognition.
        run(ending_, "ending");
        reportEnd();
    } else if (job) {
        run(job, "job");
    }
    std::lock_guard lock(mutex_);
    ended_ = ended_ || ending;
    scheduled_ = false;
    // Work posted while this step ran, or a close that came meanwhile, gets a new drain. Otherwise
    // the run goes idle.
    if (!jobs_.empty() || (closed_ && !ended_)) {
        scheduleLocked();
    }
    // join() waiters are woken only when no drain is left, not between two drains.
    if (!scheduled_) {
        idle_.notify_all();
    }
}

void TranscriptionRun::run(const Job& job, const char* what)
{
    if (!job) {
        return;
    }
    try {
        // Any exception is logged and swallowed. The drain then still resets scheduled_ and
        // schedules what remains.
        job(*this);
    } catch (...) {
        // A job handles the failures it expects; this is one it did not.
        qCWarning(captureLog) << "a transcription" << what
                              << "failed:" << QString::fromStdString(Platform::describeCurrentException());
    }
}

void TranscriptionRun::refuse()
{
    std::lock_guard lock(mutex_);
    refuseLocked();
}

// The executor is shut down: what is queued will never run.
void TranscriptionRun::refuseLocked()
{
    if (!jobs_.empty() || (closed_ && !ended_)) {
        qCWarning(captureLog) << "the engine executor no longer takes work; a transcription run ends unfinished";
    }
    jobs_.clear();
    scheduled_ = false;
    // An unfinished closed run still reports its end, so the receiver is not left waiting. A run
    // that is not yet closed reports when it is closed, because scheduleLocked meets the null pool
    // again.
    if (closed_ && !ended_) {
        ended_ = true;
        reportEnd();
    }
    idle_.notify_all();
}

void TranscriptionRun::deliver(const TranscriptUpdate& update)
{
    // detach() takes the same mutex, so it waits for a call being queued, and nothing is queued
    // after it returns.
    std::lock_guard lock(deliveryMutex_);
    if (isCancelled() || receiver_.object == nullptr) {
        return;
    }
    // The callback and the update are copied into the queued call. Clearing receiver_ later
    // therefore cannot touch calls already queued, and Qt drops them if the object is destroyed
    // first.
    QMetaObject::invokeMethod(
        receiver_.object, [onUpdate = receiver_.onUpdate, update] { onUpdate(update); }, Qt::QueuedConnection);
}

void TranscriptionRun::reportRecognizerStopped(std::exception_ptr why)
{
    std::lock_guard lock(deliveryMutex_);
    if (isCancelled() || receiver_.object == nullptr || !receiver_.onRecognizerStopped) {
        return;
    }
    QMetaObject::invokeMethod(
        receiver_.object,
        [onRecognizerStopped = receiver_.onRecognizerStopped, why = std::move(why)] { onRecognizerStopped(why); },
        Qt::QueuedConnection);
}

void TranscriptionRun::reportEnd()
{
    // All output uses queued calls to the same object, so the end arrives after everything
    // delivered before it.
    std::lock_guard lock(deliveryMutex_);
    if (isCancelled() || receiver_.object == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        receiver_.object, [onEnded = receiver_.onEnded] { onEnded(); }, Qt::QueuedConnection);
}

bool TranscriptionRun::join(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // Returns false when the deadline passes with a drain still queued or running.
    return idle_.wait_until(lock, deadline, [this] { return !scheduled_; });
}

bool TranscriptionRun::isIdle() const
{
    std::lock_guard lock(mutex_);
    return !scheduled_;
}

void TranscriptionRun::detach()
{
    std::lock_guard lock(deliveryMutex_);
    // This empties object too, which every delivery checks before queuing.
    receiver_ = {};
}

} // namespace Corvale
