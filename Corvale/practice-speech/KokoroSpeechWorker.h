#pragma once

#include "Corvale/practice-speech/OncePerCause.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/Executor.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

// Owns the Kokoro synthesizer of practice speech: prepares it once per
// process on its executor (a thread of its own, so practice speech never
// holds up live transcription), then makes each voice usable and
// synthesizes with it there. The GUI thread only awaits.
class KokoroSpeechWorker {
public:
    // A prepared synthesizer. Both calls block on the engine and throw its
    // errors; they run on the worker's executor.
    struct Synthesizer {
        // Makes the voice's embedding available (once per voice).
        std::function<void(const std::string& voice, const Platform::CancellationToken& cancellation)> useVoice;
        // 24 kHz mono 16-bit WAV bytes of the text in the voice, at the
        // recorded speed.
        std::function<std::vector<std::uint8_t>(
            const std::string& text, const std::string& voice, const Platform::CancellationToken& cancellation)>
            synthesize;
    };
    // Loads the model and readies the synthesizer with `voice` preloaded,
    // or throws why it cannot. Runs on the worker's executor; may be called
    // again after a failure. The token is cancelled when the application
    // quits.
    using Preparation
        = std::function<Synthesizer(const std::string& voice, const Platform::CancellationToken& cancellation)>;

    // Over the 15-second Kokoro model in the application's resources.
    explicit KokoroSpeechWorker(Platform::qt::Executor& engine);
    KokoroSpeechWorker(Platform::qt::Executor& engine, Preparation preparation);

    KokoroSpeechWorker(const KokoroSpeechWorker&) = delete;
    KokoroSpeechWorker& operator=(const KokoroSpeechWorker&) = delete;

    // Returns the 15-second model's compiled folder, or throws why there is
    // none. Blocks on the file system.
    using ModelLocator = std::function<std::filesystem::path()>;

    // One engine manager (default voice "af_heart", speaker 0, the default
    // cache, a model cache of its own, no custom lexicon), kept across
    // attempts, initialized with only the 15-second model, loaded from
    // `locateModel`'s folder with CPU and GPU compute units. It synthesizes at
    // speed 1, speaker 0, with that variant and de-essing. By default the
    // model is the one in the application's resources, linked into the
    // synthesis cache with the rest of its Kokoro files.
    static Preparation kokoroPreparation(ModelLocator locateModel = bundledModelLocator());
    static ModelLocator bundledModelLocator();

    // GUI thread. Makes sure the synthesizer is ready and `voiceIdentifier`
    // usable. Callers that come while the one preparation runs await it and
    // share its outcome; a failed preparation is forgotten, so the next call
    // starts over. Throws the preparation's or the voice's error, or
    // Platform::CancellationError when the executor takes no more work. Hold
    // the worker by its shared pointer for as long as the wait lasts.
    QCoro::Task<> prepare(QString voiceIdentifier);

    // GUI thread, after prepare(). The WAV bytes of `text` in the voice,
    // synthesized on the worker's executor. Throws the synthesizer's errors,
    // and Murmuro::TTSError::modelNotFound before a successful preparation.
    QCoro::Task<QByteArray> synthesize(QString text, QString voiceIdentifier);

    // The longest text, in UTF-16 units, that synthesize() hands the engine;
    // a longer one fails with TTSError (processingFailed) at once.
    static constexpr qsizetype maximumTextLength = 2000;

    // Whether a preparation has succeeded; it stays so for the process.
    bool isReady() const noexcept { return isReady_; }

    // Cancels the preparation and syntheses under way and every later one.
    // Callers never cancel a synthesis (others may share it); quitting does,
    // so that no synthesis thread is still inside the engine while the
    // process ends.
    void cancelWork() noexcept { quitting_.cancel(); }

private:
    using Prepared = std::shared_ptr<const Synthesizer>;

    struct Outcome {
        Prepared synthesizer;
        std::exception_ptr error;
    };

    struct PreparationTask {
        quint64 id = 0;
        QFuture<Outcome> outcome;
    };

    QFuture<Outcome> startPreparation(const std::string& voice) const;
    QCoro::Task<> useVoice(std::string voice);
    QCoro::Task<std::vector<std::uint8_t>> synthesizeOnEngine(std::string text, std::string voice);

    Platform::qt::Executor& engine_;
    const Preparation preparation_;
    Platform::CancellationSource quitting_;
    // GUI thread only.
    Prepared synthesizer_;
    bool isReady_ = false;
    std::optional<PreparationTask> preparationTask_;
    quint64 lastPreparation_ = 0;
    // A preparation that fails for want of the model fails the same way on
    // every sentence; each cause is logged once.
    OncePerCause preparationFailures_;
};

} // namespace Corvale
