#pragma once

#include "Corvale/capture/LocalTranscriptionService.h"
#include "Platform/speech/SpeechRecognitionResult.h"
#include "Platform/speech/SpeechRecognizer.h"

#include <memory>
#include <mutex>
#include <optional>

namespace Corvale {

// The live transcription of the engine `apple`: the system's own US English
// recogniser, reporting provisional updates while the user speaks and final
// ones when it settles a stretch. Each captured buffer is analysed as a job
// of the run on the engine executor, where the recogniser's model is loaded
// too.
class SpeechTranscriptionService : public LocalTranscriptionService {
    Q_OBJECT

public:
    // Over the system recogniser, loaded and run on `engine`.
    explicit SpeechTranscriptionService(Platform::qt::Executor& engine, QObject* parent = nullptr);
    SpeechTranscriptionService(Platform::qt::Executor& engine,
        std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, QObject* parent = nullptr);
    ~SpeechTranscriptionService() override;

    // Throws TranscriptionError, or the recogniser's installation or loading
    // error; Platform::CancellationError when stop(), another start or the
    // service's end came while the model loaded.
    QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) override;
    // Takes mono 16-bit buffers; anything else is ignored.
    void consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) override;

    // The update a recogniser result makes: text trimmed, times rounded to
    // whole milliseconds (halves away from zero), the start at least 0 and
    // the duration at least 1. None for a result without text or whose
    // times are no finite 64-bit millisecond count.
    static std::optional<TranscriptUpdate> makeUpdate(const Platform::speech::SpeechRecognitionResult& result);

protected:
    void closeInput(bool keepingBufferedAudio) override;

private:
    struct Analysis;

    // Engine executor: the recogniser made ready for a run, the session
    // opened into `analysis`.
    static QCoro::Task<Platform::audio::AudioFormat> prepareAnalysis(Platform::qt::Executor& engine,
        std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, std::shared_ptr<Analysis> analysis);

    std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer_;
    std::mutex lock_;
    // Guarded by lock_; present while a run takes audio.
    std::shared_ptr<TranscriptionRun> inputContinuation_;
    // Guarded by lock_; the run's session, used by its jobs one at a time.
    std::shared_ptr<Analysis> analysis_;
};

} // namespace Corvale
