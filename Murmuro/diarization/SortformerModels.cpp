/*
 * Obtains the Sortformer model, either from a local folder or from the hub, and pairs it with
 * preallocated input arrays. Both loaders time the load and pass the model to the constructor,
 * which checks the configuration and allocates arrays of its shapes. runMainModel copies a chunk's
 * features, the speaker cache and the FIFO into those arrays and writes their lengths. It then
 * runs one prediction and decodes the speaker probabilities, the chunk embeddings and the valid
 * frame count.
 */
#include "Murmuro/diarization/SortformerModels.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ElapsedSeconds.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/shared/SortformerError.h"
#include "Platform/Environment.h"
#include "Platform/Paths.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/text/FixedDecimal.h"

#include <chrono>
#include <limits>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// A single logger, created on first use and shared by both loaders.
const AppLogger& sortformerModelsLogger()
{
    static const AppLogger instance("SortformerModels");
    return instance;
}

void writeCount(MultiArray& array, std::int64_t count)
{
    // The length inputs are Int32, so a count outside that range is refused rather than truncated;
    // the value is written as a double at element 0.
    if (count < std::numeric_limits<std::int32_t>::min() || count > std::numeric_limits<std::int32_t>::max()) {
        throw SortformerError::invalidState("model input length beyond 32 bits");
    }
    array.setValue(0, static_cast<double>(count));
}

std::optional<MultiArray> outputArray(const Platform::ml::FeatureProvider& outputs, const std::string& name)
{
    const auto value = outputs.featureValue(name);
    // A missing feature and a feature whose multi-array is null both yield none.
    if (!value || value->multiArrayValue().isNull()) {
        return std::nullopt;
    }
    return value->multiArrayValue();
}

// Float32, or Float16 widened; none for any other element type.
std::optional<std::vector<float>> floatsOf(const MultiArray& array, bool acceptHalf)
{
    if (array.dataType() == DataType::float32 || (acceptHalf && array.dataType() == DataType::float16)) {
        // Reads all count() elements, so the whole array is decoded, not just the valid frames.
        return array.leadingFloats(array.count());
    }
    return std::nullopt;
}

// A fresh optimizer and the six arrays, zeroed, allocated in the order
// chunk, FIFO, cache, then the three lengths; `models` changes only once all
// are there.
void allocateInputArrays(SortformerModels& models, const MultiArray::Shape& chunk, const MultiArray::Shape& fifo,
    const MultiArray::Shape& spkcache)
{
    // All seven objects are built in locals first, so an allocation that throws partway leaves
    // `models` as it was; they are moved in only once all of them exist.
    auto optimizer = std::make_shared<ANEMemoryOptimizer>();
    MultiArray chunkArray = optimizer->createAlignedArray(chunk, DataType::float32);
    MultiArray fifoArray = optimizer->createAlignedArray(fifo, DataType::float32);
    MultiArray spkcacheArray = optimizer->createAlignedArray(spkcache, DataType::float32);
    MultiArray chunkLengthArray = optimizer->createAlignedArray({ 1 }, DataType::int32);
    MultiArray fifoLengthArray = optimizer->createAlignedArray({ 1 }, DataType::int32);
    MultiArray spkcacheLengthArray = optimizer->createAlignedArray({ 1 }, DataType::int32);
    models.memoryOptimizer = std::move(optimizer);
    models.chunkArray = std::move(chunkArray);
    models.fifoArray = std::move(fifoArray);
    models.spkcacheArray = std::move(spkcacheArray);
    models.chunkLengthArray = std::move(chunkLengthArray);
    models.fifoLengthArray = std::move(fifoLengthArray);
    models.spkcacheLengthArray = std::move(spkcacheLengthArray);
}

} // namespace

SortformerModels::SortformerModels(
    const SortformerConfig& config, std::shared_ptr<const Platform::ml::Model> main, double compilationDuration)
    : mainModel(std::move(main))
    , compilationDuration(compilationDuration)
{
    // Checked first, so an unsupported configuration throws before any shape is computed from it.
    config.checkSupported();
    constexpr std::int64_t dims = SortformerConfig::preEncoderDims;
    allocateInputArrays(*this, { 1, config.chunkMelFrames(), SortformerConfig::melFeatures },
        { 1, config.fifoLen, dims }, { 1, config.spkcacheLen, dims });
}

void SortformerModels::takeOwnInputArrays()
{
    // The current arrays supply the shapes, so the configuration is not needed again.
    allocateInputArrays(*this, chunkArray.shape(), fifoArray.shape(), spkcacheArray.shape());
}

SortformerModels SortformerModels::load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
    const std::optional<Platform::ml::ModelConfiguration>&)
{
    const AppLogger& logger = sortformerModelsLogger();
    logger.info("Loading Sortformer models from local paths (combined pipeline mode)");
    const auto start = std::chrono::steady_clock::now();
    // A compiled folder needs no compile step here; the line stays for
    // whoever follows the log.
    logger.info("Compiling main model...");
    auto main = Platform::ml::Model::load(
        mainModelPath, Platform::ml::ModelConfiguration { .computeUnits = Platform::ml::ComputeUnits::all });
    logger.info("Loaded main Sortformer model");
    // This time covers only opening the folder, and it is stored as compilationDuration.
    const double elapsed = secondsSince(start);
    logger.info("Models loaded in " + Platform::text::fixedDecimal(elapsed, 2) + "s");
    return SortformerModels(config, std::move(main), elapsed);
}

SortformerModels SortformerModels::loadFromHuggingFace(const SortformerConfig& config,
    const std::optional<std::filesystem::path>& cacheDirectory, Platform::ml::ComputeUnits computeUnits,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    const AppLogger& logger = sortformerModelsLogger();
    logger.info("Loading Sortformer models from HuggingFace...");
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path modelsRoot
        = cacheDirectory.value_or(Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models");
    // The bundle name is derived from the configuration; when none fits, no download is attempted.
    const std::optional<std::string> bundle = ModelNames::Sortformer::bundle(config);
    if (!bundle) {
        throw SortformerError::modelLoadFailed("Unsupported Sortformer configuration");
    }
    logger.info("Downloading Sortformer models from HuggingFace from bundle: " + *bundle);
    // Only this one bundle is requested, and its name is also the key looked up in the result.
    const DownloadUtils::LoadedModels models = DownloadUtils::loadModels(
        Repo::sortformer, { *bundle }, modelsRoot, computeUnits, *bundle, progressHandler, cancellation);
    const auto found = models.find(*bundle);
    // A present key with a null model is treated the same as a missing one.
    if (found == models.end() || !found->second) {
        throw SortformerError::modelLoadFailed("Failed to load Sortformer models from HuggingFace");
    }
    // Unlike load's, this elapsed time includes any download.
    const double elapsed = secondsSince(start);
    logger.info("Sortformer models loaded from HuggingFace in " + Platform::text::fixedDecimal(elapsed, 2) + "s");
    return SortformerModels(config, found->second, elapsed);
}

Platform::ml::ModelConfiguration SortformerModels::defaultConfiguration()
{
    return Platform::ml::ModelConfiguration {
        .computeUnits = Platform::Environment::value("CI") ? Platform::ml::ComputeUnits::cpuAndNeuralEngine
                                                           : Platform::ml::ComputeUnits::all,
        .allowLowPrecisionAccumulationOnGPU = true,
    };
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(std::span<const float> chunk, std::int64_t chunkLength,
    std::span<const float> spkcache, std::int64_t spkcacheLength, std::span<const float> fifo, std::int64_t fifoLength,
    const SortformerConfig&)
{
    // Each copy writes from element 0 and zeroes the rest, so no values from the previous call
    // remain past a shorter cache or FIFO.
    memoryOptimizer->optimizedCopy(chunk, chunkArray, 0, true);
    memoryOptimizer->optimizedCopy(fifo, fifoArray, 0, true);
    memoryOptimizer->optimizedCopy(spkcache, spkcacheArray, 0, true);
    // Lengths are written after the data, so a count beyond 32 bits throws with the arrays already
    // overwritten; the next call restages all of them.
    writeCount(chunkLengthArray, chunkLength);
    writeCount(fifoLengthArray, fifoLength);
    writeCount(spkcacheLengthArray, spkcacheLength);

    // The same arrays are passed on every call under the input names the model expects.
    const Platform::ml::DictionaryFeatureProvider inputs({
        { "chunk", FeatureValue::withMultiArray(chunkArray) },
        { "chunk_lengths", FeatureValue::withMultiArray(chunkLengthArray) },
        { "spkcache", FeatureValue::withMultiArray(spkcacheArray) },
        { "spkcache_lengths", FeatureValue::withMultiArray(spkcacheLengthArray) },
        { "fifo", FeatureValue::withMultiArray(fifoArray) },
        { "fifo_lengths", FeatureValue::withMultiArray(fifoLengthArray) },
    });
    const auto outputs = mainModel->prediction(inputs);

    const auto preds = outputArray(*outputs, "speaker_preds");
    const auto lengths = outputArray(*outputs, "chunk_pre_encoder_lengths_out");
    // Predictions must be Float32, while the embeddings below also accept Float16; lengths must be
    // Int32 with at least one element.
    std::optional<std::vector<float>> predictions = preds ? floatsOf(*preds, false) : std::nullopt;
    if (!predictions || !lengths || lengths->dataType() != DataType::int32 || lengths->count() < 1) {
        throw SortformerError::inferenceFailed("Missing model outputs");
    }
    const auto embeddings = outputArray(*outputs, "chunk_pre_encoder_embs_out");
    std::optional<std::vector<float>> chunkEmbeddings = embeddings ? floatsOf(*embeddings, true) : std::nullopt;
    if (!chunkEmbeddings) {
        throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_embs_out");
    }
    // The valid frame count is element 0 of the lengths output.
    return MainModelOutput { std::move(*predictions), std::move(*chunkEmbeddings),
        static_cast<std::int64_t>(lengths->value(0)) };
}

} // namespace Murmuro
