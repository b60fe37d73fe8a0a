#pragma once

#include "Corvale/capture/TranscriptUpdate.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/qt/AudioInputTime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>

#include <cstdint>
#include <functional>
#include <map>

namespace Corvale {

// A live speech-to-text service: one run at a time, from start() to stop()
// or finish(). Lives on the GUI thread; start, stop and finish are called
// there, consume on the capture thread.
//
// Updates reach the handler on the service's thread through queued calls,
// one at a time and in order, each tagged with the run that produced it: an
// update whose run has ended by the time it arrives is dropped, so nothing
// of a stopped run is delivered after stop() returns.
class LocalTranscriptionService : public QObject {
    Q_OBJECT

public:
    using UpdateHandler = std::function<void(const TranscriptUpdate&)>;

    using QObject::QObject;

    // Ends any current run as stop() does, makes the recogniser ready and
    // opens a new run whose timeline starts at 0. Yields the format in
    // which consume() must be given audio. On failure it throws and the
    // service stays without a run.
    virtual QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) = 0;

    // Takes one captured buffer in the format start() yielded; the time is
    // not read, since timing follows from the audio consumed. Without a run
    // the buffer is dropped. Never blocks beyond one short critical section.
    virtual void consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) = 0;

    // Ends the run at once: buffered audio is dropped and nothing more is
    // delivered. Harmless without a run.
    virtual void stop() = 0;

    // Closes the run's input, lets everything consumed be recognised and
    // returns after the run's last update was delivered. Returns at once
    // without a run.
    virtual QCoro::Task<> finish() = 0;

Q_SIGNALS:
    // A run ended: its last update, if any, has been delivered.
    void runCompleted(quint64 run);

protected:
    // GUI thread. Opens a new run and returns its tag.
    quint64 beginRun(UpdateHandler onTranscriptUpdate);
    // GUI thread. Ends `run` if it is current: its queued updates are
    // dropped and whoever awaits it resumes.
    void abandonRun(quint64 run);
    // Any thread. Queues `update` for the handler of `run`.
    void postUpdate(quint64 run, TranscriptUpdate update);
    // Any thread. Queues the end of `run`, after every update posted before.
    void postRunCompleted(quint64 run);
    // GUI thread. Resumes once `run` has ended.
    QCoro::Task<> runEnded(quint64 run);

private:
    void complete(quint64 run);

    quint64 currentRun_ = 0;
    quint64 lastCompletedRun_ = 0;
    UpdateHandler onTranscriptUpdate_;
    // One promise per awaited run, kept until that run has ended.
    std::map<quint64, QPromise<void>> runEndWaiters_;
};

} // namespace Corvale
