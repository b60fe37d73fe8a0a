#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Platform/CancellationToken.h"
#include "Platform/ContinuousClock.h"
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
// bound, or that fails chunk after chunk is forgotten, so the next start
// loads the models again.
class ParakeetWorker {
public:
    // Recognises 16 kHz mono samples (at least minimumRecognizedSamples) and
    // returns the text. Throws the recogniser's errors, and Platform::CancellationError
    // when the token is cancelled along the way.
    using Transcriber = std::function<std::string(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation)>;
    // Makes the recogniser ready, or throws why it cannot. Runs on the
    // engine executor.
    using Preparation = std::function<Transcriber()>;

    // This many chunks failing in a row, with no success between, and the
    // recogniser is given up on, whatever their errors say: a model that
    // refuses every chunk (raises in its code, is refused its memory) would
    // otherwise transcribe nothing for as long as the user speaks, and its
    // errors often name what changes from chunk to chunk (a length, an
    // index). A chunk the recogniser cannot take happens alone.
    static constexpr int failuresBeforeGivingUp = 3;

    // The recogniser takes no less; a shorter chunk (only the last of a run
    // can be) is padded with silence, which lets it take the last words.
    static constexpr std::size_t minimumRecognizedSamples = 16'000;

    // How long a recognition of `sampleCount` samples (16 kHz) may take
    // before it is cancelled: 30 s plus twice the audio's length (80 s for a
    // 25-second chunk), at most longestRecognitionBound. A recognition takes a fraction of
    // its audio's length even on a slow, busy machine; the bound is there for
    // a model that does not answer at all, and a cancelled model that does
    // not return is ended by the model runtime soon after.
    static std::chrono::milliseconds recognitionBound(std::size_t sampleCount);
    static constexpr std::chrono::seconds longestRecognitionBound { 90 };
    // How long a cancelled recognition may still take to return: the model
    // runtime ends a model that does not return this long after the cancel
    // (longer only for a model whose predictions take longer).
    static constexpr std::chrono::seconds cancellationGrace { 10 };

    // Over the models in the application's resources.
    explicit ParakeetWorker(Platform::qt::Executor& engine);
    // Recognition bounds are waited out on `sleeper` and limits kept on
    // `clock`, which must outlive the worker.
    ParakeetWorker(Platform::qt::Executor& engine, Preparation preparation,
        Platform::Sleeper& sleeper = Platform::Sleeper::system(),
        const Platform::ContinuousClock& clock = Platform::BootTimeClock::shared());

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
    // Any thread. Whether a recogniser is prepared.
    bool isReady() const { return manager() != nullptr; }

    // GUI thread. Until lifted (none), no recognition is waited for past
    // `within` from now: one under way then is cancelled early enough to
    // return by then (cancellationGrace before) and its recogniser given up
    // on as not answering, and none begins after. So a pause or a finish
    // ends in time, however many chunks wait and whatever a model does. A
    // recognition under way when the limit is set keeps its own bound, which
    // ends before any limit a pause or finish sets.
    void limitRecognitions(std::optional<std::chrono::milliseconds> within);
    // GUI thread. The limit in force, if any, ends `by` later: for the time
    // the models took to load, which is not their failing to answer.
    void postponeRecognitionLimit(std::chrono::nanoseconds by);
    const Platform::ContinuousClock& clock() const noexcept { return clock_; }

    // Engine executor. The recognised text; none while no recogniser is
    // ready, or when the limit leaves no time to wait for one. A recognition
    // still running after recognitionBound(), or at the limit, is cancelled.
    // Throws:
    // - Platform::CancellationError when `cancellation` was cancelled;
    // - RecognizerStoppedError when the recogniser is of no more use: a
    //   model of it stopped (its process ended), it did not answer in time,
    //   or this was the failuresBeforeGivingUp-th failure in a row. The
    //   recogniser is forgotten first: recognitions find none until
    //   prepare() loads the models again, which only the next start or
    //   preload asks for;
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

    // The failures in a row of the current recogniser, and the audio lost
    // with them.
    struct FailureRun {
        int count = 0;
        std::size_t samples = 0;
    };

    QFuture<Prepared> startPreparation() const;
    Recognizer manager() const;
    // Under recognition_. Counts a chunk of `samples` that failed for
    // `cause`, and gives up on `recognizer` when that makes a run of
    // failures long enough.
    void countFailure(const Recognizer& recognizer, const std::string& cause, std::size_t samples);
    // How long the next recognition of `samples` may be waited for; zero
    // when the limit leaves no time.
    std::chrono::milliseconds boundFor(std::size_t samples) const;
    // Under recognition_. Forgets `recognizer` and throws `why`.
    [[noreturn]] void giveUp(const Recognizer& recognizer, const RecognizerStoppedError& why);

    Platform::qt::Executor& engine_;
    const Preparation preparation_;
    Platform::Sleeper& sleeper_;
    const Platform::ContinuousClock& clock_;
    mutable std::mutex lock_;
    Recognizer manager_; // guarded by lock_: set on the GUI thread, read by recognition
    // Guarded by lock_: set on the GUI thread, read by recognition.
    std::optional<Platform::ContinuousClock::Instant> limit_;
    // GUI thread only: the preparation in progress.
    std::optional<PreparationTask> preparationTask_;
    quint64 lastPreparation_ = 0;
    // The recogniser keeps per-call state: one recognition at a time, never
    // under lock_. Taken before lock_.
    std::mutex recognition_;
    FailureRun failures_; // guarded by recognition_
};

} // namespace Corvale
