#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {
class PlatformError;
}

namespace Corvale {

// Owns the one transducer recogniser of the live transcription: prepares it
// once per process on the engine executor and runs the chunks of every run
// on it, one at a time.
class ParakeetWorker {
public:
    // Recognises 16 kHz mono samples (at least one second) and returns the
    // text. Throws the recogniser's errors, and Platform::CancellationError
    // when the token is cancelled along the way.
    using Transcriber = std::function<std::string(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation)>;
    // Makes the recogniser ready, or throws why it cannot. Runs on the
    // engine executor.
    using Preparation = std::function<Transcriber()>;

    // Over the models in the application's resources.
    explicit ParakeetWorker(Platform::qt::Executor& engine);
    ParakeetWorker(Platform::qt::Executor& engine, Preparation preparation);

    ParakeetWorker(const ParakeetWorker&) = delete;
    ParakeetWorker& operator=(const ParakeetWorker&) = delete;

    // An engine recogniser with its default configuration over the set that
    // `loadModels` yields; microphone audio goes through its microphone
    // decoder state.
    static Preparation recognizerPreparation(std::function<Murmuro::AsrModels()> loadModels);

    // GUI thread. Resolves at once when the recogniser is ready. Otherwise
    // the preparation runs on the engine executor, and callers that come
    // while it runs await that one preparation and share its outcome; no
    // thread blocks on it. A failed preparation is forgotten, so the next
    // call starts over. Throws the preparation's error, or
    // Platform::CancellationError when the executor takes no more work. The
    // worker must outlive the wait: hold it by its shared pointer.
    QCoro::Task<> prepare();

    // Engine executor. The recognised text; none while no recogniser is
    // ready. Throws what the recogniser throws. When a model of the
    // recogniser stopped (isModelStopped), the recogniser is forgotten
    // first: recognitions find none until prepare() loads the models again,
    // which only the next start or preload asks for.
    std::optional<std::string> transcribe(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation = {});

    // Whether `error` says a model's process ended after it loaded (it
    // crashed, or was ended): every later prediction of that model fails,
    // so the recogniser is of no more use until its models load again.
    static bool isModelStopped(const Platform::PlatformError& error);

private:
    using Recognizer = std::shared_ptr<const Transcriber>;

    // A preparation's outcome: the recogniser, or why there is none.
    struct Prepared {
        Recognizer recognizer;
        std::exception_ptr error;
    };

    struct PreparationTask {
        quint64 id = 0;
        QFuture<Prepared> outcome;
    };

    QFuture<Prepared> startPreparation() const;
    Recognizer manager() const;
    void forget(const Recognizer& stopped);

    Platform::qt::Executor& engine_;
    const Preparation preparation_;
    mutable std::mutex lock_;
    Recognizer manager_; // guarded by lock_: set on the GUI thread, read by recognition
    // GUI thread only: the preparation in progress.
    std::optional<PreparationTask> preparationTask_;
    quint64 lastPreparation_ = 0;
    // The recogniser keeps per-call state: one recognition at a time, never
    // under lock_. Taken before lock_.
    std::mutex recognition_;
};

} // namespace Corvale
