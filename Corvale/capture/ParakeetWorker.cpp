#include "Corvale/capture/ParakeetWorker.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/capture/CaptureLog.h"
#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/AsrManager.h"
#include "Platform/DescribeException.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace Corvale {

ParakeetWorker::ParakeetWorker(Platform::qt::Executor& engine)
    : ParakeetWorker(engine, recognizerPreparation([] { return BundledMurmuroModels::loadParakeetModels(); }))
{
}

ParakeetWorker::ParakeetWorker(Platform::qt::Executor& engine, Preparation preparation)
    : engine_(engine)
    , preparation_(std::move(preparation))
{
}

ParakeetWorker::Preparation ParakeetWorker::recognizerPreparation(std::function<Murmuro::AsrModels()> loadModels)
{
    return [loadModels = std::move(loadModels)]() -> Transcriber {
        const Murmuro::AsrModels models = loadModels();
        auto manager = std::make_shared<Murmuro::AsrManager>(Murmuro::ASRConfig::defaultConfig());
        manager->initialize(models);
        return [manager](const std::vector<float>& samples, const Platform::CancellationToken& cancellation) {
            return manager->transcribe(samples, Murmuro::AudioSource::microphone, cancellation).text;
        };
    };
}

QCoro::Task<> ParakeetWorker::prepare()
{
    if (manager()) {
        co_return;
    }
    if (!preparationTask_) {
        preparationTask_ = PreparationTask { ++lastPreparation_, startPreparation() };
    }
    const PreparationTask task = *preparationTask_;
    const Prepared prepared = co_await task.outcome;
    // The first caller to resume forgets the task; a newer one started
    // meanwhile stays.
    if (preparationTask_ && preparationTask_->id == task.id) {
        preparationTask_.reset();
    }
    if (prepared.error) {
        std::rethrow_exception(prepared.error);
    }
    std::lock_guard guard(lock_);
    if (!manager_) {
        manager_ = prepared.recognizer;
    }
}

// Touches nothing of the worker once started, so the worker may go first.
QFuture<ParakeetWorker::Prepared> ParakeetWorker::startPreparation() const
{
    QThreadPool* pool = engine_.pool();
    if (pool == nullptr) {
        return QtFuture::makeReadyFuture(Prepared { nullptr, std::make_exception_ptr(Platform::CancellationError()) });
    }
    return QtConcurrent::run(pool, [preparation = preparation_] {
        Prepared prepared;
        // Every caller of prepare() rethrows it.
        try {
            prepared.recognizer = std::make_shared<const Transcriber>(preparation());
        } catch (...) {
            qCWarning(captureLog) << "preparing the transducer failed:"
                                  << QString::fromStdString(Platform::describeCurrentException());
            prepared.error = std::current_exception();
        }
        return prepared;
    });
}

std::optional<std::string> ParakeetWorker::transcribe(
    const std::vector<float>& samples, const Platform::CancellationToken& cancellation)
{
    // The recogniser is taken under recognition_, so a recognition never
    // runs on one that a failure before it has forgotten.
    std::lock_guard guard(recognition_);
    const Recognizer recognizer = manager();
    if (!recognizer) {
        return std::nullopt;
    }
    try {
        return (*recognizer)(samples, cancellation);
    } catch (const Platform::PlatformError& error) {
        if (isModelStopped(error)) {
            forget(recognizer);
        }
        throw;
    }
}

bool ParakeetWorker::isModelStopped(const Platform::PlatformError& error)
{
    return error.domain() == "MLModel" && error.code() == Platform::ml::ModelLoadFailure::stoppedCode;
}

// Loading the models again behind the user's back could crash again and
// again unseen; the user's next start or resume decides.
void ParakeetWorker::forget(const Recognizer& stopped)
{
    qCWarning(captureLog) << "a model of the transducer stopped; it loads again at the next start";
    std::lock_guard guard(lock_);
    if (manager_ == stopped) {
        manager_.reset();
    }
}

ParakeetWorker::Recognizer ParakeetWorker::manager() const
{
    std::lock_guard guard(lock_);
    return manager_;
}

} // namespace Corvale
