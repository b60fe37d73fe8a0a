#pragma once

#include "Corvale/capture/TranscriptUpdate.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/Executor.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace Corvale {

// The work of one run of a live transcription service. Jobs (recognising a
// chunk, analysing a buffer) are queued from any thread and done on the
// engine executor one at a time and in order, so a run never has two in
// progress. Once the run's input is closed, its ending job follows the last
// of them and the run reports its end. Cancelling drops the jobs not yet
// begun; the ending job still runs, to release what the run holds, but
// nothing more is delivered and no end is reported.
//
// What the jobs deliver reaches the receiver through calls queued to the
// receiver's thread, in order, the end after everything else. The jobs share
// the run, never the service: work that outlives a detached receiver (a
// recognition that ignores its cancellation) touches nothing of it.
//
// Thread-safe. Make it with std::make_shared.
class TranscriptionRun : public std::enable_shared_from_this<TranscriptionRun> {
public:
    // Runs on an engine thread. It delivers through the run and checks the
    // run's cancellation between its steps.
    using Job = std::function<void(TranscriptionRun& run)>;

    // Where the run's output goes. Every call runs on `object`'s thread.
    struct Receiver {
        QObject* object = nullptr;
        std::function<void(const TranscriptUpdate&)> onUpdate;
        std::function<void()> onEnded;
        // The run's recogniser stopped, for the reason given: what the run
        // is given from then on is not recognised.
        std::function<void(std::exception_ptr)> onRecognizerStopped;
    };

    TranscriptionRun(Platform::qt::Executor& engine, Receiver receiver, Job ending);
    ~TranscriptionRun();

    TranscriptionRun(const TranscriptionRun&) = delete;
    TranscriptionRun& operator=(const TranscriptionRun&) = delete;

    // Any thread. Queues `job`; false, and the job dropped, once the input
    // was closed or the run cancelled. Never waits for work.
    bool post(Job job);
    // Any thread. No more jobs: the ending job follows those queued, then the
    // end is reported. An executor that no longer takes work ends the run at
    // once, dropping what was queued.
    void close();
    // Any thread. As close(), but the jobs not yet begun are dropped and the
    // run delivers nothing more.
    void cancel();

    // For the jobs.
    bool isCancelled() const noexcept { return cancellation_.isCancelled(); }
    Platform::CancellationToken cancellation() const { return cancellation_.token(); }
    // Queues `update` for the receiver, unless the run was cancelled.
    void deliver(const TranscriptUpdate& update);
    // Queues the word that the recogniser stopped, for `why`, after what was
    // delivered before, unless the run was cancelled.
    void reportRecognizerStopped(std::exception_ptr why);

    // Any thread. Waits until `deadline` for the work handed to the executor
    // to return. True when none is left.
    bool join(std::chrono::steady_clock::time_point deadline);
    // Whether no work is queued or running on the executor.
    bool isIdle() const;
    // The receiver's thread, before the receiver goes: nothing reaches it
    // afterwards. Waits for a delivery being queued, never for a job.
    void detach();

private:
    class Drain;

    void scheduleLocked();
    void runNext();
    void run(const Job& job, const char* what);
    void refuse();
    void refuseLocked();
    void reportEnd();

    Platform::qt::Executor& engine_;
    const Job ending_;
    Platform::CancellationSource cancellation_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Job> jobs_; // guarded by mutex_
    bool closed_ = false; // guarded by mutex_; no more jobs, the ending is due
    bool ended_ = false; // guarded by mutex_; the ending ran or was given up
    bool scheduled_ = false; // guarded by mutex_; a drain is queued or running

    // Never held while mutex_ is waited for: mutex_ before deliveryMutex_.
    std::mutex deliveryMutex_;
    Receiver receiver_; // guarded by deliveryMutex_
};

} // namespace Corvale
