#pragma once

#include "Corvale/capture/AudioChunk.h"
#include "Corvale/capture/KeptAudio.h"
#include "Corvale/capture/KeptAudioStep.h"
#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/capture/SentenceTranscriptAssembler.h"
#include "Corvale/capture/SilenceChunker.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace Corvale {

// The live transcription of the engine `murmuro`: the engine's Parakeet v2
// transducer run on silence-bounded chunks of 10 to 25 seconds. Chunk texts
// are joined into sentence paragraphs and delivered as final updates.
//
// The capture thread only buffers, searches for silence and queues each
// chunk as a job of the run; the jobs recognise one chunk at a time on the
// engine executor through the process-wide worker, so recognition never
// runs on the capture thread. The queue is unbounded: recognition slower
// than real time makes it grow.
//
// Nothing said is dropped because a model stopped: when the recogniser is
// given up on (a model's process ended, a recognition did not answer within
// its bound, or chunk after chunk failed the same way; see ParakeetWorker),
// the service says so through recognizerStopped, and the chunk it was on
// (unless it was one it refused), every chunk after it and the audio a
// finish flushes are kept in memory with their times. They are recognised
// first, in order and at their own times, by the next start, which loads
// the models again, or by recognizeKeptAudio(). stop() does not drop them;
// discardKeptAudio() does, once the session they belong to has ended. A live
// chunk a working recogniser refuses is dropped, and recorded as
// "murmuro_chunk_failed"; a kept chunk it refuses stays kept, with every
// chunk after it, and the replay fails with KeptAudioRefusedError.
class MurmuroTranscriptionService : public LocalTranscriptionService {
    Q_OBJECT

public:
    // Over the models in the application's resources, loaded and run on
    // `engine`.
    explicit MurmuroTranscriptionService(Platform::qt::Executor& engine, QObject* parent = nullptr);
    MurmuroTranscriptionService(
        Platform::qt::Executor& engine, std::shared_ptr<ParakeetWorker> worker, QObject* parent = nullptr);
    ~MurmuroTranscriptionService() override;

    // Prepares the recogniser ahead of the first start. Never fails: records
    // "murmuro_preloaded" or "murmuro_preload_failed".
    QCoro::Task<> preload();

    // 16 kHz mono interleaved 16-bit PCM. Kept audio is recognised first,
    // its updates delivered to `onTranscriptUpdate` before this returns.
    // Throws the model-loading and recogniser errors of the preparation, the
    // RecognizerStoppedError or KeptAudioRefusedError that left audio kept,
    // AudioCaptureError when the format cannot be made, and
    // Platform::CancellationError when the service went away, was stopped or
    // was started again meanwhile; the audio not recognised stays kept.
    QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) override;
    // Reads the first channel of 16-bit buffers; anything else is ignored.
    void consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) override;

    // GUI thread, with no run (after finish()). Recognises the kept audio,
    // loading the models for it when they are not ready, and delivers its
    // updates to `onTranscriptUpdate` at their times on the timeline of the
    // run it was taken in; tells `onStep` of each step as it begins. Throws
    // as start() does when audio stays kept. A recognition limit in force
    // is put off by the time the models took to load.
    QCoro::Task<> recognizeKeptAudio(UpdateHandler onTranscriptUpdate, std::function<void(KeptAudioStep)> onStep = {});
    // Any thread. How long the kept audio lasts.
    std::chrono::milliseconds keptAudioDuration() const { return kept_->duration(); }
    // Drops the kept audio: the session it was said in has ended.
    void discardKeptAudio() { kept_->discard(); }

    // A limit of limitRecognitions(), in force while this lives.
    class RecognitionLimit {
    public:
        explicit RecognitionLimit(std::shared_ptr<ParakeetWorker> worker);
        ~RecognitionLimit();
        RecognitionLimit(const RecognitionLimit&) = delete;
        RecognitionLimit& operator=(const RecognitionLimit&) = delete;

    private:
        const std::shared_ptr<ParakeetWorker> worker_;
    };

    // GUI thread. While the limit returned lives, no recognition is waited
    // for past `within` from now: what is left unrecognised then stays kept
    // (ParakeetWorker::limitRecognitions()).
    [[nodiscard]] RecognitionLimit limitRecognitions(std::chrono::milliseconds within);

protected:
    // On finish() the audio still buffered becomes one last chunk, however
    // short.
    void closeInput(bool keepingBufferedAudio) override;

private:
    QCoro::Task<> prepareRecognizer(PendingStart pending);
    // With the recogniser prepared: recognises the kept audio in a run of
    // its own and awaits its end.
    QCoro::Task<> replayKeptAudio(PendingStart pending, UpdateHandler onTranscriptUpdate);
    void queue(AudioChunk chunk); // under lock_

    const std::shared_ptr<ParakeetWorker> worker_;
    const std::shared_ptr<KeptAudio> kept_ = std::make_shared<KeptAudio>();
    std::mutex lock_;
    SilenceChunker chunker_; // guarded by lock_
    // Guarded by lock_; present while a run takes audio.
    std::shared_ptr<TranscriptionRun> continuation_;
    // Guarded by lock_; the run's paragraphs, used by its jobs one at a time.
    std::shared_ptr<SentenceTranscriptAssembler> assembler_;
};

} // namespace Corvale
