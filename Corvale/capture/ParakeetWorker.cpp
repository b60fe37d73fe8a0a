/*
 * Keeps one shared transducer recogniser and runs chunks on it. prepare() starts a single
 * preparation on the engine pool, lets every concurrent caller await the same future, and stores
 * the result in manager_ under lock_. transcribe() holds recognition_, reads the recogniser, works
 * out a time bound from the chunk length and any pause or finish limit, pads short chunks, and
 * runs the recogniser under a bounded cancellation. A cancel caused by the bound, or a stopped
 * model, gives up at once; other errors count toward failuresBeforeGivingUp. giveUp() forgets the
 * recogniser only if it is still the current one, then throws.
 */
#include "Corvale/capture/ParakeetWorker.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/capture/CaptureLog.h"
#include "Corvale/capture/RecognizerStoppedError.h"
#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/AsrManager.h"
#include "Platform/BoundedCancellation.h"
#include "Platform/DescribeException.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelHostConnection.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace Corvale {

using namespace std::chrono_literals;

// boundFor subtracts this class's grace on the assumption that the runtime ends a cancelled model
// after the same delay, so the build fails if the two values ever differ.
static_assert(ParakeetWorker::cancellationGrace == Platform::ml::ModelHostConnection::cancelGrace);

std::chrono::milliseconds ParakeetWorker::recognitionBound(std::size_t sampleCount)
{
    // At 16 kHz there are 16 samples per millisecond, so 400'000 samples (25 s) give 25'000 ms.
    const auto audio = std::chrono::milliseconds(static_cast<std::int64_t>(sampleCount / 16));
    // For a 25 s chunk this is 30 s + 50 s = 80 s; a 40 s chunk would give 110 s and is capped at
    // longestRecognitionBound, 90 s.
    return std::min<std::chrono::milliseconds>(30s + 2 * audio, longestRecognitionBound);
}

ParakeetWorker::ParakeetWorker(Platform::qt::Executor& engine)
    : ParakeetWorker(engine, recognizerPreparation([] { return BundledMurmuroModels::loadParakeetModels(); }))
{
}

ParakeetWorker::ParakeetWorker(Platform::qt::Executor& engine, Preparation preparation, Platform::Sleeper& sleeper,
    const Platform::ContinuousClock& clock)
    : engine_(engine)
    , preparation_(std::move(preparation))
    , sleeper_(sleeper)
    , clock_(clock)
{
}

ParakeetWorker::Preparation ParakeetWorker::recognizerPreparation(std::function<Murmuro::AsrModels()> loadModels)
{
    // Nothing is loaded when this returns; the models load and the manager is built only when the
    // preparation is called, which startPreparation does on a pool thread.
    return [loadModels = std::move(loadModels)]() -> Transcriber {
        const Murmuro::AsrModels models = loadModels();
        auto manager = std::make_shared<Murmuro::AsrManager>(Murmuro::ASRConfig::defaultConfig());
        manager->initialize(models);
        // The transcriber holds the manager through the captured shared_ptr, so the manager lives
        // as long as any copy of the transcriber, including one a running recognition still holds
        // after giveUp.
        return [manager](const std::vector<float>& samples, const Platform::CancellationToken& cancellation) {
            return manager->transcribe(samples, Murmuro::AudioSource::microphone, cancellation).text;
        };
    };
}

QCoro::Task<> ParakeetWorker::prepare()
{
    // Already prepared: nothing to wait for.
    if (manager()) {
        co_return;
    }
    // Only the first caller starts work; callers arriving while it runs reuse the same future. The
    // fresh id lets each resumed caller tell whether the stored task is still the one it awaited.
    if (!preparationTask_) {
        preparationTask_ = PreparationTask { ++lastPreparation_, startPreparation() };
    }
    // Copied before the co_await, because another caller may reset or replace preparationTask_
    // while this one is suspended.
    const PreparationTask task = *preparationTask_;
    const Prepared prepared = co_await task.outcome;
    // The first caller to resume forgets the task; a newer one started
    // meanwhile stays.
    if (preparationTask_ && preparationTask_->id == task.id) {
        preparationTask_.reset();
    }
    // Every waiting caller rethrows the same exception; the task is already forgotten, so the next
    // prepare() starts a new preparation.
    if (prepared.error) {
        std::rethrow_exception(prepared.error);
    }
    std::lock_guard guard(lock_);
    // Only the first caller to resume stores the recogniser; later callers find manager_ set and
    // leave it as it is.
    if (!manager_) {
        manager_ = prepared.recognizer;
    }
}

// Touches nothing of the worker once started, so the worker may go first.
QFuture<ParakeetWorker::Prepared> ParakeetWorker::startPreparation() const
{
    QThreadPool* pool = engine_.pool();
    // Without a pool the executor takes no more work. The failure goes out as a ready future
    // holding CancellationError, so prepare() rethrows it like any other preparation error.
    if (pool == nullptr) {
        return QtFuture::makeReadyFuture(Prepared { nullptr, std::make_exception_ptr(Platform::CancellationError()) });
    }
    // The job captures a copy of preparation_ and not this.
    return QtConcurrent::run(pool, [preparation = preparation_] {
        Prepared prepared;
        // Every caller of prepare() rethrows it.
        try {
            prepared.recognizer = std::make_shared<const Transcriber>(preparation());
        } catch (...) {
            qCWarning(captureLog) << "preparing the transducer failed:"
                                  << QString::fromStdString(Platform::describeCurrentException());
            // The exception is stored rather than thrown, so the future always completes with a
            // value that every waiter can read.
            prepared.error = std::current_exception();
        }
        return prepared;
    });
}

void ParakeetWorker::limitRecognitions(std::optional<std::chrono::milliseconds> within)
{
    std::lock_guard guard(lock_);
    // Stored as an absolute instant on clock_, so time that passes before a recognition starts
    // counts against the limit; nullopt lifts it.
    limit_ = within ? std::optional(clock_.now() + *within) : std::nullopt;
}

void ParakeetWorker::postponeRecognitionLimit(std::chrono::nanoseconds by)
{
    std::lock_guard guard(lock_);
    // With no limit in force, postponing does nothing.
    if (limit_) {
        *limit_ += by;
    }
}

std::chrono::milliseconds ParakeetWorker::boundFor(std::size_t samples) const
{
    const std::chrono::milliseconds own = recognitionBound(samples);
    std::lock_guard guard(lock_);
    if (!limit_) {
        return own;
    }
    // A cancelled recognition that has not returned is ended this much later.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*limit_ - cancellationGrace - clock_.now());
    // For a limit 25 s away, left is 15 s, so a recognition cancelled at that point still returns
    // by the limit. The result is never negative and never longer than the chunk's own bound.
    return std::clamp(left, std::chrono::milliseconds::zero(), own);
}

std::optional<std::string> ParakeetWorker::transcribe(
    const std::vector<float>& samples, const Platform::CancellationToken& cancellation)
{
    // The recogniser is taken under recognition_, so a recognition never
    // runs on one that a failure before it has forgotten.
    std::lock_guard guard(recognition_);
    const Recognizer recognizer = manager();
    // No recogniser is prepared, or it was given up on: the chunk is skipped rather than treated
    // as an error.
    if (!recognizer) {
        return std::nullopt;
    }
    const std::chrono::milliseconds bound = boundFor(samples.size());
    // The limit is too close to allow any wait, so no recognition starts.
    if (bound <= std::chrono::milliseconds::zero()) {
        return std::nullopt;
    }
    std::vector<float> padded;
    // Only short chunks are copied and padded; an empty padded means the samples are passed
    // through unchanged. A 6'400-sample chunk (0.4 s) gains 9'600 zeros.
    if (samples.size() < minimumRecognizedSamples) {
        padded = samples;
        padded.resize(minimumRecognizedSamples, 0.0f);
    }
    // attempt combines the caller's token with the bound waited out on sleeper_; boundPassed()
    // later tells whether the bound is what cancelled it.
    const Platform::BoundedCancellation attempt(cancellation, bound, sleeper_);
    try {
        std::string text = (*recognizer)(padded.empty() ? samples : padded, attempt.token());
        // Any success ends the current run of failures.
        failures_ = {};
        return text;
    } catch (const Platform::CancellationError&) {
        // A cancel that came from the caller, or was not caused by the bound, is passed on and the
        // recogniser is kept.
        if (cancellation.isCancelled() || !attempt.boundPassed()) {
            throw;
        }
        // Rounded up for the messages: 80'400 ms becomes 81 s.
        const auto waited = std::chrono::ceil<std::chrono::seconds>(bound);
        // A bound shorter than the chunk's own was cut down by the limit, so the message speaks of
        // the pause's or finish's wait instead.
        giveUp(recognizer,
            bound < recognitionBound(samples.size()) ? RecognizerStoppedError::noAnswerInTime(waited)
                                                     : RecognizerStoppedError::noAnswer(waited));
    } catch (const Platform::PlatformError& error) {
        // A stopped model process ends the recogniser at once; giveUp throws, so the counting
        // below is not reached in that case.
        if (Platform::ml::ModelLoadFailure::isStopped(error)) {
            giveUp(recognizer, RecognizerStoppedError::modelStopped(error.what()));
        }
        // Other platform errors count toward the run and are rethrown unchanged while the run is
        // still short.
        countFailure(recognizer, error.what(), samples.size());
        throw;
    } catch (const std::exception& error) {
        countFailure(recognizer, error.what(), samples.size());
        throw;
    }
}

void ParakeetWorker::countFailure(const Recognizer& recognizer, const std::string& cause, std::size_t samples)
{
    // Samples add up across the run so the final error can say how much audio went untranscribed.
    ++failures_.count;
    failures_.samples += samples;
    if (failures_.count < failuresBeforeGivingUp) {
        return;
    }
    // Uses the same 16 samples per ms as recognitionBound: three failed 25 s chunks give 75'000
    // ms.
    const auto lost = std::chrono::milliseconds(static_cast<std::int64_t>(failures_.samples / 16));
    giveUp(recognizer, RecognizerStoppedError::keepsFailing(failures_.count, lost, cause));
}

// Loading the models again behind the user's back could fail again and
// again unseen; the user's next start or resume decides.
void ParakeetWorker::giveUp(const Recognizer& recognizer, const RecognizerStoppedError& why)
{
    qCWarning(captureLog).noquote() << QStringLiteral("the transducer is given up on (%1); its models load again at "
                                                      "the next start")
                                           .arg(QString::fromStdString(why.cause()));
    // Cleared so the next recogniser starts counting from zero.
    failures_ = {};
    {
        std::lock_guard guard(lock_);
        // Only the recogniser this recognition used is forgotten; one prepared in the meantime
        // stays.
        if (manager_ == recognizer) {
            manager_.reset();
        }
    }
    // Thrown after the recogniser is forgotten, so the next transcribe() finds none and returns
    // nullopt.
    throw why;
}

ParakeetWorker::Recognizer ParakeetWorker::manager() const
{
    std::lock_guard guard(lock_);
    // Returns a copy of the shared pointer, so the caller keeps the recogniser alive after the
    // lock is released.
    return manager_;
}

} // namespace Corvale
