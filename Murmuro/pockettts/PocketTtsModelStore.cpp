/*
 * Keeps the PocketTTS models, constants, voices and Mimi encoder behind two mutexes. mutex_ guards
 * the fields and is held only for short reads and writes. callMutex_ makes the slow paths
 * (loadIfNeeded, loadMimiEncoderIfNeeded and cloneVoice) run one at a time. Loading asks
 * PocketTtsResourceDownloader to put the files on disk, loads models with mutex_ released, then
 * publishes them under it. Accessors copy a shared_ptr or value out under mutex_ and throw
 * modelNotFound while it is empty, so loadIfNeeded or registerPreloaded must come before
 * condStep() and its siblings, and loadMimiEncoderIfNeeded before mimiEncoder() or cloneVoice().
 */
#include "Murmuro/pockettts/PocketTtsModelStore.h"

#include "Murmuro/pockettts/ElapsedSeconds.h"
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsResourceDownloader.h"
#include "Murmuro/pockettts/PocketTtsVoiceCloner.h"
#include "Murmuro/shared/ModelNames.h"

#include <array>
#include <chrono>
#include <system_error>

namespace Murmuro {

namespace {

// Message for mimiEncoder() when the encoder field is empty; unlike the other accessors' messages,
// it names the call that fills the field.
const std::string mimiEncoderMissing = "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.";

// The compute units are recorded; every model runs on the CPU here.
Platform::ml::ModelConfiguration pocketTtsModelConfiguration()
{
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuAndGPU;
    return configuration;
}

} // namespace

// A directory of nullopt is passed on unchanged, and ensureModels then falls back to its default
// cache root.
PocketTtsModelStore::PocketTtsModelStore(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory))
{
}

void PocketTtsModelStore::loadIfNeeded(const Platform::CancellationToken& cancellation)
{
    // A second caller waits here for the first load to finish, then finds condStepModel_ set and
    // returns without downloading again.
    std::lock_guard call(callMutex_);
    {
        std::lock_guard lock(mutex_);
        // Only cond_step is checked. loadSynthesisModels sets all four models together, but
        // registerPreloaded may set cond_step alone.
        if (condStepModel_) {
            return;
        }
    }
    // Runs with mutex_ released, so the accessors stay usable during a long download; a throw here
    // leaves every field as it was.
    const std::filesystem::path repository = PocketTtsResourceDownloader::ensureModels(directory_, {}, cancellation);
    {
        std::lock_guard lock(mutex_);
        // Published before the models load, so voiceData() and isMimiEncoderAvailable() can use
        // the repository even if a model load below throws.
        repoDirectory_ = repository;
    }
    loadSynthesisModels(repository);
    PocketTtsConstantsBundle bundle = PocketTtsResourceDownloader::ensureConstants(repository);
    {
        std::lock_guard lock(mutex_);
        constantsBundle_ = std::move(bundle);
    }
    logger_.info("PocketTTS constants loaded");
}

void PocketTtsModelStore::loadSynthesisModels(const std::filesystem::path& repository)
{
    logger_.info("Loading PocketTTS CoreML models...");
    const auto configuration = pocketTtsModelConfiguration();
    // Start of the timing that is logged once all four models are in.
    const auto start = std::chrono::steady_clock::now();
    const std::array<std::string, 4> names { ModelNames::PocketTTS::condStepFile, ModelNames::PocketTTS::flowlmStepFile,
        ModelNames::PocketTTS::flowDecoderFile, ModelNames::PocketTTS::mimiDecoderFile };
    // Filled locally first, so a failing load publishes none of the four. Indices follow `names`:
    // 0 is cond_step and 3 is mimi_decoder.
    std::array<std::shared_ptr<const Model>, 4> models;
    for (std::size_t index = 0; index < names.size(); ++index) {
        // Each file name is joined to the repository folder; an error from Model::load propagates
        // and ends the loop.
        models[index] = Model::load(repository / names[index], configuration);
        logger_.info("Loaded " + names[index]);
    }
    {
        // All four are swapped in under one lock, so a reader never sees part of this load.
        std::lock_guard lock(mutex_);
        condStepModel_ = models[0];
        flowlmStepModel_ = models[1];
        flowDecoderModel_ = models[2];
        mimiDecoderModel_ = models[3];
    }
    logger_.info("All PocketTTS models loaded in " + elapsedSeconds(start) + "s");
}

void PocketTtsModelStore::registerPreloaded(Preloaded preloaded)
{
    std::lock_guard lock(mutex_);
    // Both arguments are references, so a non-null model is moved out of the by-value Preloaded
    // rather than copied.
    const auto replace = [](std::shared_ptr<const Model>& field, std::shared_ptr<const Model>& model) {
        if (model) {
            field = std::move(model);
        }
    };
    replace(condStepModel_, preloaded.condStep);
    replace(flowlmStepModel_, preloaded.flowlmStep);
    replace(flowDecoderModel_, preloaded.flowDecoder);
    replace(mimiDecoderModel_, preloaded.mimiDecoder);
    // An empty optional keeps the stored value; nothing here ever clears a field, and the encoder
    // and voiceCache_ are left untouched.
    if (preloaded.constants) {
        constantsBundle_ = std::move(preloaded.constants);
    }
    if (preloaded.repository) {
        repoDirectory_ = std::move(preloaded.repository);
    }
}

std::shared_ptr<const Platform::ml::Model> PocketTtsModelStore::loadedModel(
    ModelField field, const std::string& missingMessage) const
{
    std::lock_guard lock(mutex_);
    // `field` is a pointer to member, so one helper serves all five model fields.
    if (!(this->*field)) {
        throw PocketTTSError::modelNotFound(missingMessage);
    }
    // Returns a copy of the shared_ptr, so the caller's model stays alive even if
    // registerPreloaded later replaces the field.
    return this->*field;
}

std::shared_ptr<const Platform::ml::Model> PocketTtsModelStore::condStep() const
{
    return loadedModel(&PocketTtsModelStore::condStepModel_, "PocketTTS cond_step model not loaded");
}

std::shared_ptr<const Platform::ml::Model> PocketTtsModelStore::flowlmStep() const
{
    return loadedModel(&PocketTtsModelStore::flowlmStepModel_, "PocketTTS flowlm_step model not loaded");
}

std::shared_ptr<const Platform::ml::Model> PocketTtsModelStore::flowDecoder() const
{
    return loadedModel(&PocketTtsModelStore::flowDecoderModel_, "PocketTTS flow_decoder model not loaded");
}

std::shared_ptr<const Platform::ml::Model> PocketTtsModelStore::mimiDecoder() const
{
    return loadedModel(&PocketTtsModelStore::mimiDecoderModel_, "PocketTTS mimi_decoder model not loaded");
}

std::shared_ptr<const Platform::ml::Model> PocketTtsModelStore::mimiEncoder() const
{
    return loadedModel(&PocketTtsModelStore::mimiEncoderModel_, mimiEncoderMissing);
}

PocketTtsConstantsBundle PocketTtsModelStore::constants() const
{
    std::lock_guard lock(mutex_);
    if (!constantsBundle_) {
        throw PocketTTSError::modelNotFound("PocketTTS constants not loaded");
    }
    // Returned by value, so a later registerPreloaded replaces constantsBundle_ but not what the
    // caller holds.
    return *constantsBundle_;
}

std::filesystem::path PocketTtsModelStore::repoDir() const
{
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) {
        throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
    }
    return *repoDirectory_;
}

PocketTtsVoiceData PocketTtsModelStore::voiceData(
    const std::string& voice, const Platform::CancellationToken& cancellation)
{
    std::filesystem::path repository;
    {
        std::lock_guard lock(mutex_);
        // A hit needs no disk access. The key is the name as given, so two spellings that sanitise
        // to the same file get separate entries.
        if (const auto cached = voiceCache_.find(voice); cached != voiceCache_.end()) {
            return cached->second;
        }
        if (!repoDirectory_) {
            throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
        }
        // Copied out so the fetch below runs without mutex_.
        repository = *repoDirectory_;
    }
    PocketTtsVoiceData data = PocketTtsResourceDownloader::ensureVoice(voice, repository, cancellation);
    std::lock_guard lock(mutex_);
    // When two fetches of one voice overlap, the one that finishes last wins.
    voiceCache_.insert_or_assign(voice, data);
    return data;
}

void PocketTtsModelStore::loadMimiEncoderIfNeeded(const Platform::CancellationToken& cancellation)
{
    // Shares callMutex_ with loadIfNeeded and cloneVoice, so the encoder never loads while the
    // models load or a clone runs.
    std::lock_guard call(callMutex_);
    {
        std::lock_guard lock(mutex_);
        if (mimiEncoderModel_) {
            return;
        }
    }
    // ensureMimiEncoder runs ensureModels first, so this can download the whole model repository
    // before the encoder.
    const std::filesystem::path encoderFolder
        = PocketTtsResourceDownloader::ensureMimiEncoder(directory_, cancellation);
    {
        std::lock_guard lock(mutex_);
        // Filled only when loadIfNeeded has not run. The encoder folder sits directly in the
        // repository, so its parent is the repository.
        if (!repoDirectory_) {
            repoDirectory_ = encoderFolder.parent_path();
        }
    }
    logger_.info("Loading Mimi encoder for voice cloning...");
    const auto start = std::chrono::steady_clock::now();
    // Loaded with mutex_ released; if this throws, the field stays empty and a later call tries
    // again.
    std::shared_ptr<const Model> encoder = Model::load(encoderFolder, pocketTtsModelConfiguration());
    {
        std::lock_guard lock(mutex_);
        mimiEncoderModel_ = std::move(encoder);
    }
    logger_.info("Mimi encoder loaded in " + elapsedSeconds(start) + "s");
}

bool PocketTtsModelStore::isMimiEncoderAvailable() const
{
    std::optional<std::filesystem::path> repository;
    {
        std::lock_guard lock(mutex_);
        // Copied out so the disk check runs without the lock; the result is false while no
        // repository is known, even when the files exist.
        repository = repoDirectory_;
    }
    return repository
        && PocketTtsResourceDownloader::holdsMimiEncoder(*repository / ModelNames::PocketTTS::mimiEncoderFile);
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(
    const std::filesystem::path& audioFile, const Platform::CancellationToken& cancellation)
{
    // callMutex_ is always taken before mutex_, here and in both loaders.
    std::lock_guard call(callMutex_);
    // The temporary shared_ptr from mimiEncoder() lives to the end of this full expression, which
    // keeps the encoder alive through the whole clone.
    return PocketTtsVoiceCloner::cloneVoice(audioFile, *mimiEncoder(), cancellation);
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(
    const std::vector<float>& samples, const Platform::CancellationToken& cancellation)
{
    std::lock_guard call(callMutex_);
    return PocketTtsVoiceCloner::cloneVoice(samples, *mimiEncoder(), cancellation);
}

} // namespace Murmuro
