#pragma once

#include "Corvale/capture/AudioChunk.h"
#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/capture/SentenceTranscriptAssembler.h"
#include "Corvale/capture/SilenceChunker.h"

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
// A model of the recogniser whose process ends mid-run loses its chunk and
// every one after it: the service says so through recognizerStopped, and
// the next start loads the models again, each in a new process.
class MurmuroTranscriptionService : public LocalTranscriptionService {
    Q_OBJECT

public:
    // Recognition of chunks shorter than this is refused by the recogniser.
    static constexpr std::size_t minimumRecognizedSamples = 16'000;

    // Over the models in the application's resources, loaded and run on
    // `engine`.
    explicit MurmuroTranscriptionService(Platform::qt::Executor& engine, QObject* parent = nullptr);
    MurmuroTranscriptionService(
        Platform::qt::Executor& engine, std::shared_ptr<ParakeetWorker> worker, QObject* parent = nullptr);
    ~MurmuroTranscriptionService() override;

    // Prepares the recogniser ahead of the first start. Never fails: records
    // "murmuro_preloaded" or "murmuro_preload_failed".
    QCoro::Task<> preload();

    // 16 kHz mono interleaved 16-bit PCM. Throws the model-loading and
    // recogniser errors of the preparation, AudioCaptureError when the format
    // cannot be made, and Platform::CancellationError when the service went
    // away, was stopped or was started again meanwhile.
    QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) override;
    // Reads the first channel of 16-bit buffers; anything else is ignored.
    void consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) override;

protected:
    // On finish() the audio still buffered becomes one last chunk, however
    // short; one under a second is padded with silence to the recogniser's
    // minimum.
    void closeInput(bool keepingBufferedAudio) override;

private:
    void queue(AudioChunk chunk); // under lock_

    const std::shared_ptr<ParakeetWorker> worker_;
    std::mutex lock_;
    SilenceChunker chunker_; // guarded by lock_
    // Guarded by lock_; present while a run takes audio.
    std::shared_ptr<TranscriptionRun> continuation_;
    // Guarded by lock_; the run's paragraphs, used by its jobs one at a time.
    std::shared_ptr<SentenceTranscriptAssembler> assembler_;
};

} // namespace Corvale
