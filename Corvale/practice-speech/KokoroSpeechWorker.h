#pragma once

#include "Corvale/practice-speech/KokoroAvailability.h"
#include "Corvale/practice-speech/KokoroModelWatch.h"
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

// Owns the Kokoro synthesizer of practice speech: prepares it on its
// executor (a thread of its own, so practice speech never holds up live
// transcription), then makes each voice usable and synthesizes with it
// there. The GUI thread only awaits. A synthesizer is prepared once, and
// again only after its model stopped (its process ended): then the request
// that found it stopped fails, and the next one prepares anew.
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
    // again after a failure, or after the model of the synthesizer it made
    // stopped, and must then load the model anew. The token is cancelled
    // when the application quits.
    using Preparation
        = std::function<Synthesizer(const std::string& voice, const Platform::CancellationToken& cancellation)>;

    // Whether the model the preparation loads is on disk. Blocks on the file
    // system; runs on the worker's executor.
    using ModelCheck = std::function<bool()>;

    // Over the 15-second Kokoro model in the application's resources.
    explicit KokoroSpeechWorker(Platform::qt::Executor& engine);
    // `hasModel` null: the model counts as present, so only a preparation
    // tells whether it can be loaded. `modelFolders` null: nothing to watch.
    KokoroSpeechWorker(Platform::qt::Executor& engine, Preparation preparation, ModelCheck hasModel = nullptr,
        KokoroModelWatch::FolderList modelFolders = nullptr);

    KokoroSpeechWorker(const KokoroSpeechWorker&) = delete;
    KokoroSpeechWorker& operator=(const KokoroSpeechWorker&) = delete;

    // Returns the 15-second model's compiled folder, or throws why there is
    // none. Blocks on the file system.
    using ModelLocator = std::function<std::filesystem::path()>;

    // One engine manager (default voice "af_heart", speaker 0, the default
    // cache, a model cache of its own, no custom lexicon), kept across
    // attempts. Each attempt loads the 15-second model from `locateModel`'s
    // folder with CPU and GPU compute units, in a process of its own, and
    // initializes the manager with only that model, which takes the place of
    // any the manager had (one that stopped among them). It synthesizes at
    // speed 1, speaker 0, with that variant and de-essing. By default the
    // model is the one in the application's resources, linked into the
    // synthesis cache with the rest of its Kokoro files.
    static Preparation kokoroPreparation(ModelLocator locateModel = bundledModelLocator());
    static ModelLocator bundledModelLocator();
    // Whether `locateModel` finds a folder holding the model's "model.pt".
    static ModelCheck modelCheck(ModelLocator locateModel = bundledModelLocator());
    // The resource folders, and those below them on the way to each place
    // the model may be, that exist.
    static KokoroModelWatch::FolderList bundledModelFolders();
    static KokoroModelWatch::FolderList modelFoldersBelow(std::vector<std::filesystem::path> resourceDirectories);

    // Where a change may make the model appear or go; null when nothing
    // tells.
    const KokoroModelWatch::FolderList& modelFolders() const noexcept { return modelFolders_; }
    Platform::qt::Executor& executor() noexcept { return engine_; }

    // The file name a sentence's synthesis fails with (TTSError
    // modelNotFound) while the model is known to be missing.
    static const std::string& modelFileName();

    // GUI thread. Makes sure the synthesizer is ready and `voiceIdentifier`
    // usable. Callers that come while the one preparation runs await it and
    // share its outcome; a failed preparation is forgotten, so the next call
    // starts over, unless it failed for want of the model: while the model
    // is known to be missing, every call fails at once (TTSError
    // modelNotFound with modelFileName()) until refreshAvailability() finds
    // it. Throws the preparation's or the voice's error, or
    // Platform::CancellationError when the executor takes no more work. A
    // voice that fails because the model stopped forgets the synthesizer as
    // synthesize() does. Hold the worker by its shared pointer for as long
    // as the wait lasts.
    QCoro::Task<> prepare(QString voiceIdentifier);

    // GUI thread. Looks on the executor whether the model is on disk, and
    // returns what it found; a worker that is ready keeps its loaded model
    // and stays available. Throws Platform::CancellationError when the
    // executor takes no more work. Hold the worker by its shared pointer for
    // as long as the wait lasts.
    QCoro::Task<KokoroAvailability> refreshAvailability();
    // What the last look, or a preparation, found. GUI thread.
    KokoroAvailability availability() const noexcept { return availability_; }
    // Called on the GUI thread whenever availability() changes.
    void setOnAvailabilityChanged(std::function<void()> handler) { onAvailabilityChanged_ = std::move(handler); }

    // GUI thread, after prepare(). The WAV bytes of `text` in the voice,
    // synthesized on the worker's executor. Throws the synthesizer's errors,
    // and Murmuro::TTSError::modelNotFound while no synthesizer is ready.
    // When the error says the model stopped (ModelLoadFailure::isStopped),
    // the synthesizer that ran is forgotten, unless a newer one replaced it
    // meanwhile, so the next prepare() loads the model again.
    QCoro::Task<QByteArray> synthesize(QString text, QString voiceIdentifier);

    // The longest text, in UTF-16 units, that synthesize() hands the engine;
    // a longer one fails with TTSError (processingFailed) at once.
    static constexpr qsizetype maximumTextLength = 2000;

    // Whether a prepared synthesizer is in place: from a successful
    // preparation until its model stops.
    bool isReady() const noexcept { return synthesizer_ != nullptr; }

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
        // After a failure: whether the model was on disk.
        bool hadModel = true;
    };

    struct PreparationTask {
        quint64 id = 0;
        QFuture<Outcome> outcome;
    };

    QFuture<Outcome> startPreparation(const std::string& voice) const;
    QCoro::Task<> useVoice(Prepared synthesizer, std::string voice);
    QCoro::Task<> useVoiceOnEngine(Prepared synthesizer, std::string voice);
    QCoro::Task<bool> checkModelOnEngine();
    void setAvailability(KokoroAvailability availability);
    QCoro::Task<std::vector<std::uint8_t>> synthesizeOnEngine(
        Prepared synthesizer, std::string text, std::string voice);
    void forget(const Prepared& stopped);

    Platform::qt::Executor& engine_;
    const Preparation preparation_;
    const ModelCheck hasModel_;
    const KokoroModelWatch::FolderList modelFolders_;
    Platform::CancellationSource quitting_;
    // GUI thread only. The synthesizer in place: none before the first
    // successful preparation and after its model stopped.
    Prepared synthesizer_;
    std::optional<PreparationTask> preparationTask_;
    quint64 lastPreparation_ = 0;
    // The preparation whose synthesizer was put in place last: an older one
    // whose callers resume late never brings back a forgotten synthesizer.
    quint64 adoptedPreparation_ = 0;
    KokoroAvailability availability_ = KokoroAvailability::unknown;
    std::function<void()> onAvailabilityChanged_;
    // A preparation that fails for want of the model fails the same way on
    // every sentence; each cause is logged once.
    OncePerCause preparationFailures_;
};

} // namespace Corvale
