#include "Corvale/practice-speech/KokoroSpeechWorker.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/practice-speech/PracticeSpeechLog.h"
#include "Murmuro/kokoro/KokoroTtsManager.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/DescribeException.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/qt/RunOffThread.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <system_error>

namespace Corvale {

KokoroSpeechWorker::KokoroSpeechWorker(Platform::qt::Executor& engine)
    : KokoroSpeechWorker(engine, kokoroPreparation(), modelCheck(), bundledModelFolders())
{
}

KokoroSpeechWorker::KokoroSpeechWorker(Platform::qt::Executor& engine, Preparation preparation, ModelCheck hasModel,
    KokoroModelWatch::FolderList modelFolders)
    : engine_(engine)
    , preparation_(std::move(preparation))
    , hasModel_(hasModel ? std::move(hasModel) : [] { return true; })
    , modelFolders_(std::move(modelFolders))
{
}

KokoroModelWatch::FolderList KokoroSpeechWorker::bundledModelFolders()
{
    return modelFoldersBelow(BundledMurmuroModels::resourceDirectories());
}

KokoroModelWatch::FolderList KokoroSpeechWorker::modelFoldersBelow(
    std::vector<std::filesystem::path> resourceDirectories)
{
    return [resourceDirectories = std::move(resourceDirectories)] {
        std::vector<std::filesystem::path> folders;
        auto add = [&](const std::filesystem::path& folder) {
            std::error_code unreadable;
            if (std::filesystem::is_directory(folder, unreadable)
                && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        };
        for (const std::filesystem::path& resources : resourceDirectories) {
            add(resources);
            for (const std::filesystem::path& place : BundledMurmuroModels::kokoroModelPlaces({ resources })) {
                std::filesystem::path folder = resources;
                for (const std::filesystem::path& part : place.lexically_relative(resources)) {
                    folder /= part;
                    add(folder);
                }
            }
        }
        return folders;
    };
}

const std::string& KokoroSpeechWorker::modelFileName()
{
    return Murmuro::ModelNames::TTS::defaultBundle;
}

KokoroSpeechWorker::ModelCheck KokoroSpeechWorker::modelCheck(ModelLocator locateModel)
{
    return [locateModel = std::move(locateModel)] {
        std::filesystem::path folder;
        try {
            folder = locateModel();
        } catch (const Platform::CancellationError&) {
            throw;
        } catch (...) {
            // Missing from the resources, or their folder unreadable: there
            // is nothing to load either way.
            return false;
        }
        std::error_code unreadable;
        return std::filesystem::is_regular_file(folder / "model.pt", unreadable);
    };
}

KokoroSpeechWorker::ModelLocator KokoroSpeechWorker::bundledModelLocator()
{
    return [] { return BundledMurmuroModels::prepareKokoroCacheLinks(); };
}

KokoroSpeechWorker::Preparation KokoroSpeechWorker::kokoroPreparation(ModelLocator locateModel)
{
    using Variant = Murmuro::ModelNames::TTS::Variant;
    auto manager = std::make_shared<Murmuro::KokoroTtsManager>(
        "af_heart", 0, std::nullopt, std::make_shared<Murmuro::KokoroModelCache>(), std::nullopt);
    return [manager, locateModel = std::move(locateModel)](
               const std::string& voice, const Platform::CancellationToken& cancellation) -> Synthesizer {
        const std::filesystem::path modelFolder = locateModel();
        Platform::ml::ModelConfiguration configuration;
        configuration.computeUnits = Platform::ml::ComputeUnits::cpuAndGPU;
        std::shared_ptr<const Platform::ml::Model> model = Platform::ml::Model::load(modelFolder, configuration);
        manager->initialize(Murmuro::TtsModels({ { Variant::fifteenSecond, std::move(model) } }),
            std::set<std::string> { voice }, cancellation);
        return {
            .useVoice =
                [manager](const std::string& voiceIdentifier, const Platform::CancellationToken& cancellation) {
                    manager->setDefaultVoice(voiceIdentifier, 0, cancellation);
                },
            .synthesize =
                [manager](const std::string& text, const std::string& voiceIdentifier,
                    const Platform::CancellationToken& cancellation) {
                    return manager->synthesize(
                        text, voiceIdentifier, 1.0F, 0, Variant::fifteenSecond, true, cancellation);
                },
        };
    };
}

QCoro::Task<> KokoroSpeechWorker::prepare(QString voiceIdentifier)
{
    const std::string voice = voiceIdentifier.toStdString();
    if (synthesizer_) {
        co_await useVoice(synthesizer_, voice);
        co_return;
    }
    // Trying again would only hold back the system voice that speaks
    // instead: the model is looked for again at start-up, when the settings
    // window opens and when its folder changes.
    if (availability_ == KokoroAvailability::modelMissing) {
        throw Murmuro::TTSError::modelNotFound(modelFileName());
    }
    const bool joining = preparationTask_.has_value();
    if (!joining) {
        preparationTask_ = PreparationTask { ++lastPreparation_, startPreparation(voice) };
    }
    const PreparationTask task = *preparationTask_;
    const Outcome outcome = co_await task.outcome;
    // The first caller to resume forgets the task, so a failure is not
    // handed to callers that come later; a newer task started meanwhile stays.
    if (preparationTask_ && preparationTask_->id == task.id) {
        preparationTask_.reset();
    }
    if (outcome.error) {
        const QString cause = QString::fromStdString(Platform::describeException(outcome.error));
        if (preparationFailures_.isNew(cause)) {
            qCWarning(practiceSpeechLog).noquote() << "preparing the Kokoro synthesizer failed:" << cause;
        }
        if (!outcome.hadModel && !isReady()) {
            setAvailability(KokoroAvailability::modelMissing);
        }
        std::rethrow_exception(outcome.error);
    }
    // Only the first caller to resume puts the synthesizer in place; one of
    // them resuming after that synthesizer stopped leaves it forgotten.
    if (task.id > adoptedPreparation_) {
        synthesizer_ = outcome.synthesizer;
        adoptedPreparation_ = task.id;
    }
    setAvailability(KokoroAvailability::available);
    // The preparation preloaded its own voice; callers that joined it may
    // want another.
    if (joining) {
        co_await useVoice(outcome.synthesizer, voice);
    }
}

QCoro::Task<QByteArray> KokoroSpeechWorker::synthesize(QString text, QString voiceIdentifier)
{
    // Practice sentences are short; a text far longer than any would hold the
    // engine for minutes, and nobody listens to it.
    if (text.size() > maximumTextLength) {
        throw Murmuro::TTSError::processingFailed("The practice text is too long to speak");
    }
    const Prepared synthesizer = synthesizer_;
    if (!synthesizer) {
        throw Murmuro::TTSError::modelNotFound("The practice voice is not prepared");
    }
    std::vector<std::uint8_t> audio;
    try {
        audio = co_await synthesizeOnEngine(synthesizer, text.toStdString(), voiceIdentifier.toStdString());
    } catch (const Platform::PlatformError& error) {
        if (Platform::ml::ModelLoadFailure::isStopped(error)) {
            forget(synthesizer);
        }
        throw;
    }
    co_return QByteArray(reinterpret_cast<const char*>(audio.data()), static_cast<qsizetype>(audio.size()));
}

// Not a coroutine: the work's lambda is built outside any coroutine frame.
QCoro::Task<std::vector<std::uint8_t>> KokoroSpeechWorker::synthesizeOnEngine(
    Prepared synthesizer, std::string text, std::string voice)
{
    return Platform::qt::runOffThread(engine_,
        [synthesizer = std::move(synthesizer), text = std::move(text), voice = std::move(voice),
            quitting = quitting_.token()] { return synthesizer->synthesize(text, voice, quitting); });
}

// Loading the model again at once could crash again and again unseen, and
// hold back the system voice that speaks meanwhile: the next sentence the
// user asks for loads it.
void KokoroSpeechWorker::forget(const Prepared& stopped)
{
    // A newer preparation may have replaced it while the failure came back.
    if (synthesizer_ != stopped) {
        return;
    }
    qCWarning(practiceSpeechLog) << "the Kokoro model stopped; it loads again at the next sentence";
    synthesizer_.reset();
}

QCoro::Task<KokoroAvailability> KokoroSpeechWorker::refreshAvailability()
{
    const bool present = co_await checkModelOnEngine();
    // A loaded model speaks whatever happens to its files.
    if (!isReady()) {
        setAvailability(present ? KokoroAvailability::available : KokoroAvailability::modelMissing);
    }
    co_return availability_;
}

void KokoroSpeechWorker::setAvailability(KokoroAvailability availability)
{
    if (availability_ == availability) {
        return;
    }
    availability_ = availability;
    if (onAvailabilityChanged_) {
        onAvailabilityChanged_();
    }
}

// Not a coroutine, as above.
QCoro::Task<bool> KokoroSpeechWorker::checkModelOnEngine()
{
    return Platform::qt::runOffThread(engine_, [hasModel = hasModel_] { return hasModel(); });
}

QCoro::Task<> KokoroSpeechWorker::useVoice(Prepared synthesizer, std::string voice)
{
    try {
        co_await useVoiceOnEngine(synthesizer, std::move(voice));
    } catch (const Platform::PlatformError& error) {
        if (Platform::ml::ModelLoadFailure::isStopped(error)) {
            forget(synthesizer);
        }
        throw;
    }
}

// Not a coroutine, as above.
QCoro::Task<> KokoroSpeechWorker::useVoiceOnEngine(Prepared synthesizer, std::string voice)
{
    return Platform::qt::runOffThread(
        engine_, [synthesizer = std::move(synthesizer), voice = std::move(voice), quitting = quitting_.token()] {
            synthesizer->useVoice(voice, quitting);
        });
}

// Touches nothing of the worker once started, so the worker may go first.
QFuture<KokoroSpeechWorker::Outcome> KokoroSpeechWorker::startPreparation(const std::string& voice) const
{
    QThreadPool* pool = engine_.pool();
    if (pool == nullptr) {
        return QtFuture::makeReadyFuture(Outcome { nullptr, std::make_exception_ptr(Platform::CancellationError()) });
    }
    return QtConcurrent::run(
        pool, [preparation = preparation_, hasModel = hasModel_, voice, quitting = quitting_.token()] {
            Outcome outcome;
            // Every caller of prepare() rethrows it.
            try {
                outcome.synthesizer = std::make_shared<const Synthesizer>(preparation(voice, quitting));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            if (outcome.error) {
                try {
                    outcome.hadModel = hasModel();
                } catch (...) {
                    // Unknown: the next sentence tries again.
                }
            }
            return outcome;
        });
}

} // namespace Corvale
