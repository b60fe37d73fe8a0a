#pragma once

#include "Corvale/capture/TranscriptUpdate.h"
#include "Corvale/capture/TranscriptionRun.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/qt/AudioInputTime.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Corvale {

// A live speech-to-text service: one run at a time, from start() to stop()
// or finish(). Lives on the GUI thread; start, stop and finish are called
// there, consume on the capture thread.
//
// This class owns the run's lifecycle for every service: a run's work is a
// TranscriptionRun whose jobs go to the engine executor one at a time;
// stop() cancels it, finish() closes it and waits for its end, and
// destroying the service cancels every run and waits, at most
// workJoinBound, for their work to return.
//
// Updates reach the handler on the GUI thread through queued calls, one at
// a time and in order, each tagged with the run that produced it: an update
// whose run has ended by the time it arrives is dropped, so nothing of a
// stopped run is delivered after stop() returns.
class LocalTranscriptionService : public QObject {
    Q_OBJECT

public:
    using UpdateHandler = std::function<void(const TranscriptUpdate&)>;

    // How long destroying a service waits for the work of its cancelled
    // runs. A recognition that ignores its cancellation is then left to end
    // on its own: it touches only its run, never the service.
    static constexpr std::chrono::milliseconds workJoinBound { 500 };

    // Cancels every run and waits for their work, at most workJoinBound.
    // Stop capture before: consume() must not run meanwhile.
    ~LocalTranscriptionService() override;

    // Ends any current run as stop() does, makes the recogniser ready and
    // opens a new run whose timeline starts at 0. Yields the format in
    // which consume() must be given audio. On failure it throws and the
    // service stays without a run; Platform::CancellationError when stop(),
    // another start() or the service's end came while it got ready.
    virtual QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) = 0;

    // Takes one captured buffer in the format start() yielded; the time is
    // not read, since timing follows from the audio consumed. Without a run
    // the buffer is dropped. Never blocks beyond one short critical section.
    virtual void consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) = 0;

    // Ends the run at once: buffered audio is dropped and nothing more is
    // delivered, also to a finish() still waiting, which returns. Harmless
    // without a run.
    void stop();

    // Closes the run's input, lets everything consumed be recognised and
    // returns after the run's last update was delivered. Returns at once
    // without a run.
    QCoro::Task<> finish();

Q_SIGNALS:
    // GUI thread. The current run's recogniser was given up on, for `why`:
    // the run goes on taking audio, but what it takes from now on is not
    // transcribed until a new start() has the recogniser prepared again (the
    // transducer's service keeps it for then). Comes in order with the run's
    // updates; never for a run that was stopped or replaced.
    void recognizerStopped(std::exception_ptr why);

protected:
    // A start() in progress. It is superseded by the next stop() or start(),
    // which every start() begins with, and by the service's end.
    class PendingStart {
    public:
        // Throws Platform::CancellationError once superseded. Call it after
        // every wait, before touching the service.
        void ensureCurrent() const;

    private:
        friend class LocalTranscriptionService;
        PendingStart(LocalTranscriptionService* service, quint64 generation);

        QPointer<LocalTranscriptionService> service_;
        quint64 generation_;
    };

    // Model loading and recognition go to `engine`, which must outlive the
    // service.
    explicit LocalTranscriptionService(Platform::qt::Executor& engine, QObject* parent = nullptr);

    Platform::qt::Executor& engine() const noexcept { return engine_; }

    // GUI thread. Ends any run as stop() does; what start() begins with.
    PendingStart beginStart();

    // GUI thread, with no run. Opens a run whose updates go to
    // `onTranscriptUpdate` and whose ending job is `ending`. The service then
    // feeds it from consume() until closeInput().
    std::shared_ptr<TranscriptionRun> openRun(UpdateHandler onTranscriptUpdate, TranscriptionRun::Job ending);

    // GUI thread. Stops taking audio for the current run: consume() drops
    // buffers from now on. When `keepingBufferedAudio` (finish), audio held
    // back is queued as the run's last job first; otherwise (stop) dropped.
    virtual void closeInput(bool keepingBufferedAudio) = 0;

private:
    void deliver(quint64 run, const TranscriptUpdate& update);
    void reportRecognizerStopped(quint64 run, const std::exception_ptr& why);
    void complete(quint64 run);
    QCoro::Task<> runEnded(quint64 run);
    void retire(std::shared_ptr<TranscriptionRun> run);

    Platform::qt::Executor& engine_;
    // Moved by every stop(): a start that sees it moved gives up.
    quint64 startGeneration_ = 0;
    quint64 lastRun_ = 0;
    // The run whose updates are delivered, until it ends; 0 for none.
    quint64 currentRun_ = 0;
    quint64 lastEndedRun_ = 0;
    std::shared_ptr<TranscriptionRun> run_;
    UpdateHandler onTranscriptUpdate_;
    // Runs that ended while their work may still be on the executor.
    std::vector<std::shared_ptr<TranscriptionRun>> retired_;
    // One promise per awaited run, kept until that run has ended.
    std::map<quint64, QPromise<void>> runEndWaiters_;
};

} // namespace Corvale
