#pragma once

#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/RetiredRunThreads.h"
#include "Corvale/capture/RunThread.h"
#include "Platform/Channel.h"
#include "Platform/speech/SpeechRecognitionResult.h"
#include "Platform/speech/SpeechRecognizer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Corvale {

// The live transcription of the engine `apple`: the system's own US English
// recogniser, reporting provisional updates while the user speaks and final
// ones when it settles a stretch. Each run analyses on a thread of its own.
class SpeechTranscriptionService : public LocalTranscriptionService {
    Q_OBJECT

public:
    // Over the system recogniser.
    explicit SpeechTranscriptionService(QObject* parent = nullptr);
    explicit SpeechTranscriptionService(
        std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, QObject* parent = nullptr);
    // Ends the run and waits for the analysis threads, which call back into it.
    ~SpeechTranscriptionService() override;

    // Throws TranscriptionError, or the recogniser's installation or loading
    // error; Platform::CancellationError when stop(), another start or the
    // service's end came while the model loaded.
    QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) override;
    void consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) override;
    void stop() override;
    QCoro::Task<> finish() override;

    // The update a recogniser result makes: text trimmed, times rounded to
    // whole milliseconds (halves away from zero), the start at least 0 and
    // the duration at least 1. None for a result without text or whose
    // times are no finite 64-bit millisecond count.
    static std::optional<TranscriptUpdate> makeUpdate(const Platform::speech::SpeechRecognitionResult& result);

private:
    using Samples = std::vector<std::int16_t>;

    struct AnalysisTask {
        quint64 run = 0;
        RunThread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void closeInput();
    void startAnalysis(quint64 run, std::shared_ptr<Platform::speech::SpeechRecognitionSession> session,
        Platform::Channel<Samples>::Receiver input, std::shared_ptr<std::atomic<bool>> cancelled);

    std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer_;
    std::mutex lock_;
    std::optional<Platform::Channel<Samples>::Sender> inputContinuation_; // guarded by lock_
    std::optional<AnalysisTask> analysisTask_;
    // The run whose model is loading, and its cancel flag.
    quint64 startingRun_ = 0;
    std::shared_ptr<std::atomic<bool>> startingCancelled_;
    RetiredRunThreads retired_;
};

} // namespace Corvale
