#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Platform/CancellationToken.h"
#include "Platform/Sleeper.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QFuture>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

class RecognizerStoppedError;

// Owns the one transducer recogniser of the live transcription: prepares it
// once per process on the engine executor and runs the chunks of every run
// on it, one at a time. It also judges whether the recogniser is still of
// use: one whose model stopped, that does not answer within a chunk's
// bound, or that fails the same way chunk after chunk is forgotten, so the
// next start loads the models again.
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

    // The same error this many chunks in a row, with no success between,
    // and the recogniser is given up on: a model that refuses every chunk
    // (raises in its code, is refused its memory) would otherwise transcribe
    // nothing for as long as the user speaks, and a chunk the recogniser
    // cannot take happens alone.
    static constexpr int failuresBeforeGivingUp = 3;

    // How long a recognition of `sampleCount` samples (16 kHz) may take
    // before it is cancelled: 30 s plus twice the audio's length, at most
    // 90 s (80 s for a 25-second chunk). A recognition takes a fraction of
    // its audio's length even on a slow, busy machine; the bound is there for
    // a model that does not answer at all, and a cancelled model that does
    // not return is ended by the model runtime soon after.
    static std::chrono::milliseconds recognitionBound(std::size_t sampleCount);

    // Over the models in the application's resources.
    explicit ParakeetWorker(Platform::qt::Executor& engine);
    // Recognition bounds are waited out on `sleeper`, which must outlive
    // the worker.
    ParakeetWorker(Platform::qt::Executor& engine, Preparation preparation,
        Platform::Sleeper& sleeper = Platform::Sleeper::system());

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
    // ready. A recognition still running after recognitionBound() is
    // cancelled. Throws:
    // - Platform::CancellationError when `cancellation` was cancelled;
    // - RecognizerStoppedError when the recogniser is of no more use: a
    //   model of it stopped (its process ended), it did not answer within
    //   the bound, or this was the failuresBeforeGivingUp-th failure in a
    //   row with the same error. The recogniser is forgotten first:
    //   recognitions find none until prepare() loads the models again,
    //   which only the next start or preload asks for;
    // - otherwise what the recogniser throws for a chunk it cannot take.
    std::optional<std::string> transcribe(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation = {});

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

    // The failures in a row of the current recogniser with one error.
    struct FailureRun {
        std::string cause;
        int count = 0;
    };

    QFuture<Prepared> startPreparation() const;
    Recognizer manager() const;
    // Under recognition_. Whether `cause` ends a run of failures long
    // enough to give up.
    bool failedAgain(const std::string& cause);
    // Under recognition_. Forgets `recognizer` and throws `why`.
    [[noreturn]] void giveUp(const Recognizer& recognizer, const RecognizerStoppedError& why);

    Platform::qt::Executor& engine_;
    const Preparation preparation_;
    Platform::Sleeper& sleeper_;
    mutable std::mutex lock_;
    Recognizer manager_; // guarded by lock_: set on the GUI thread, read by recognition
    // GUI thread only: the preparation in progress.
    std::optional<PreparationTask> preparationTask_;
    quint64 lastPreparation_ = 0;
    // The recogniser keeps per-call state: one recognition at a time, never
    // under lock_. Taken before lock_.
    std::mutex recognition_;
    FailureRun failures_; // guarded by recognition_
};

} // namespace Corvale
