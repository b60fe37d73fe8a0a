#include "Corvale/capture/ParakeetWorker.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/AsrManager.h"

namespace Corvale {

ParakeetWorker::ParakeetWorker()
    : ParakeetWorker(recognizerPreparation([] { return BundledMurmuroModels::loadParakeetModels(); }))
{
}

ParakeetWorker::ParakeetWorker(Preparation preparation) : preparation_(std::move(preparation))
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

void ParakeetWorker::prepare()
{
    std::promise<Recognizer> promise;
    std::shared_future<Recognizer> task;
    bool creator = false;
    {
        std::lock_guard guard(lock_);
        if (manager_) {
            return;
        }
        if (preparationTask_) {
            task = *preparationTask_;
        } else {
            task = promise.get_future().share();
            preparationTask_ = task;
            creator = true;
        }
    }
    if (!creator) {
        // Waits for the creator's outcome; its failure is rethrown here.
        Recognizer prepared = task.get();
        std::lock_guard guard(lock_);
        manager_ = std::move(prepared);
        return;
    }
    try {
        auto prepared = std::make_shared<const Transcriber>(preparation_());
        promise.set_value(prepared);
        std::lock_guard guard(lock_);
        manager_ = std::move(prepared);
        preparationTask_.reset();
    } catch (...) {
        promise.set_exception(std::current_exception());
        std::lock_guard guard(lock_);
        preparationTask_.reset();
        throw;
    }
}

std::optional<std::string> ParakeetWorker::transcribe(
    const std::vector<float>& samples, const Platform::CancellationToken& cancellation)
{
    const Recognizer recognizer = manager();
    if (!recognizer) {
        return std::nullopt;
    }
    std::lock_guard guard(recognition_);
    return (*recognizer)(samples, cancellation);
}

ParakeetWorker::Recognizer ParakeetWorker::manager() const
{
    std::lock_guard guard(lock_);
    return manager_;
}

} // namespace Corvale
