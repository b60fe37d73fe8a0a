#pragma once

#include "Corvale/capture/AudioChunk.h"
#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/capture/RetiredRunThreads.h"
#include "Corvale/capture/RunThread.h"
#include "Corvale/capture/SilenceChunker.h"
#include "Platform/CancellationToken.h"
#include "Platform/Channel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Corvale {

// The live transcription of the engine `murmuro`: the engine's Parakeet v2
// transducer run on silence-bounded chunks of 10 to 25 seconds. Chunk texts
// are joined into sentence paragraphs and delivered as final updates.
//
// Each run recognises its chunks on a thread of its own, one chunk at a
// time, through the process-wide worker; the capture thread only buffers,
// searches for silence and queues, so recognition never runs there. The
// queue is unbounded: recognition slower than real time makes it grow.
class MurmuroTranscriptionService : public LocalTranscriptionService {
    Q_OBJECT

public:
    // Recognition of chunks shorter than this is refused by the recogniser.
    static constexpr std::size_t minimumRecognizedSamples = 16'000;

    // Over the models in the application's resources.
    explicit MurmuroTranscriptionService(QObject* parent = nullptr);
    explicit MurmuroTranscriptionService(std::shared_ptr<ParakeetWorker> worker, QObject* parent = nullptr);
    // Ends the run and waits for the recognition threads, which call back
    // into it; a chunk in recognition is cancelled first.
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
    // Also ends a run whose finish() is still waiting: that finish() returns
    // and the run delivers nothing more.
    void stop() override;
    // Recognises what is left, including a last chunk under one second,
    // which is padded with silence to the recogniser's minimum.
    QCoro::Task<> finish() override;

private:
    struct ProcessingTask {
        quint64 run = 0;
        RunThread thread;
        Platform::CancellationSource cancellation;
    };

    using ChunkStream = Platform::Channel<AudioChunk>;

    void launch(quint64 run, ChunkStream::Receiver chunks);
    // The recognition thread of one run.
    void recognizeChunks(
        quint64 run, const ChunkStream::Receiver& chunks, const Platform::CancellationToken& cancellation);
    std::optional<QString> recognize(const AudioChunk& chunk, const Platform::CancellationToken& cancellation);
    void deliver(
        quint64 run, const std::vector<TranscriptUpdate>& updates, const Platform::CancellationToken& cancellation);
    // Closes the run's input: stop() drops the buffered audio, finish()
    // queues it as the last chunk.
    void closeInput(bool keepingBufferedAudio);

    const std::shared_ptr<ParakeetWorker> worker_;
    std::mutex lock_;
    SilenceChunker chunker_; // guarded by lock_
    std::optional<ChunkStream::Sender> continuation_; // guarded by lock_; present while a run takes audio
    // GUI thread only: the current run's recognition, also while it finishes.
    std::optional<ProcessingTask> processingTask_;
    RetiredRunThreads retired_;
    // Moved by every stop(), which every start() begins with: a start whose
    // models finished loading after a later stop() or start() gives up.
    quint64 startGeneration_ = 0;
};

} // namespace Corvale
