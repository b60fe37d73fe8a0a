/*
 * Loads, replaces and prewarms the manager's model set. prepareModels resolves one root folder,
 * may purge the cached diarizer repository first, tries one load, and after a failed load purges
 * and loads once more. adoptModels stores a loaded set in models_ and prewarms it; initialize
 * stores a set without prewarming. Prewarming runs one silent window through the segmentation
 * model, then through the embedding stack, and only logs failures. purgeDiarizerRepo serves both
 * the forced reload and the fallback.
 */
#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"

#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/offline-diarization/PLDATransform.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/ElapsedSeconds.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"
#include "Platform/DescribeException.h"
#include "Platform/text/FixedDecimal.h"

#include <algorithm>
#include <chrono>

namespace Murmuro {

namespace {

// Dot and dot-dot resolved, without the trailing separator that a final
// dot-dot leaves.
std::filesystem::path standardized(const std::filesystem::path& path)
{
    // Example: "models/x/.." normalizes to "models/", which has no filename, so its parent
    // "models" is returned. A bare root such as "/" has no relative path and is kept, so the
    // result never becomes empty.
    std::filesystem::path normal = path.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models)
{
    // Any earlier set is dropped. Because models_ is now engaged, a later process call skips
    // prepareModels and uses this set as given.
    models_ = std::move(models);
    logger_.info("Offline diarizer models initialized");
}

void OfflineDiarizerManager::prepareModels(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>&, bool forceRedownload)
{
    // A forced call always reaches the load, even with a set in place. A non-forced call with a
    // set returns before touching the disk.
    if (!forceRedownload && models_) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    // The root is resolved once, so both purges and both loads act on the same folder.
    const std::filesystem::path root
        = standardized(directory ? *directory : OfflineDiarizerModels::defaultModelsDirectory());

    if (forceRedownload) {
        // A failed purge is only logged, and the load below still runs against whatever remains on
        // disk.
        try {
            purgeDiarizerRepo(root);
        } catch (...) {
            logger_.warning(
                "Failed to purge diarizer cache during forced reload: " + Platform::describeCurrentException());
        }
    }

    // Only the loads are guarded: nothing after one may count as its failure.
    std::optional<OfflineDiarizerModels> loaded;
    try {
        loaded = OfflineDiarizerModels::load(root);
    } catch (...) {
        logger_.error("Initial offline diarizer model load failed: " + Platform::describeCurrentException());
    }
    if (loaded) {
        adoptModels(std::move(*loaded));
        logger_.info("Offline diarizer models loaded from " + root.string());
        return;
    }

    logger_.info("Attempting fallback download and compilation");
    // The retry starts from a removed repository folder, so the second load must fetch afresh. A
    // failed purge is logged, and the retry goes on.
    try {
        purgeDiarizerRepo(root);
    } catch (...) {
        logger_.warning(
            "Failed to remove cached diarizer repo before fallback: " + Platform::describeCurrentException());
    }
    try {
        loaded = OfflineDiarizerModels::load(root);
    } catch (...) {
        logger_.error("Fallback offline diarizer model load failed: " + Platform::describeCurrentException());
        // Nothing has been assigned to models_ on this path, so the set held before the call is
        // still in place when the error propagates.
        throw;
    }
    adoptModels(std::move(*loaded));
    // adoptModels has just assigned models_, so dereferencing it here is defined.
    logger_.info("Fallback download + compile completed in "
        + Platform::text::fixedDecimal(models_->compilationDuration, 2) + "s at " + root.string());
}

void OfflineDiarizerManager::adoptModels(OfflineDiarizerModels models)
{
    models_ = std::move(models);
    logger_.info("Offline diarizer models initialized");
    prewarmModelsIfNeeded(*models_);
}

void OfflineDiarizerManager::purgeDiarizerRepo(const std::filesystem::path& root)
{
    // remove_all removes a symbolic link itself, at the top as below it: the
    // target of a linked model folder survives.
    std::filesystem::remove_all(root / Repo(Repo::diarizer).folderName());
}

void OfflineDiarizerManager::prewarmModelsIfNeeded(const OfflineDiarizerModels& models) const
{
    // Each step has its own timer and try block, so a failed segmentation prewarm still lets the
    // embedding prewarm run.
    auto start = std::chrono::steady_clock::now();
    try {
        prewarmSegmentationModel(*models.segmentationModel);
        logger_.debug("Segmentation model prewarmed in " + Platform::text::fixedDecimal(secondsSince(start), 3) + "s");
    } catch (...) {
        logger_.debug("Segmentation prewarm skipped: " + Platform::describeCurrentException());
    }

    start = std::chrono::steady_clock::now();
    try {
        prewarmEmbeddingStack(models);
        logger_.debug("Embedding stack prewarmed in " + Platform::text::fixedDecimal(secondsSince(start), 3) + "s");
    } catch (...) {
        logger_.debug("Embedding prewarm skipped: " + Platform::describeCurrentException());
    }
}

void OfflineDiarizerManager::prewarmSegmentationModel(const Platform::ml::Model& segmentationModel) const
{
    // samplesPerWindow throws for a window that is not finite or beyond 64
    // bits, which the caller logs as a skipped prewarm.
    const Platform::ml::MultiArray silence({ 1, 1, config_.samplesPerWindow() }, Platform::ml::DataType::float32);
    const ZeroCopyDiarizerFeatureProvider features(
        { { "audio", Platform::ml::FeatureValue::withMultiArray(silence) } });
    ANEOptimizer::prefetchToNeuralEngine(silence);
    segmentationModel.prediction(features, Platform::ml::PredictionOptions {});
}

void OfflineDiarizerManager::prewarmEmbeddingStack(const OfflineDiarizerModels& models) const
{
    // The extractor is built the same way as in the extraction stage, so the same models are
    // exercised.
    const OfflineEmbeddingExtractor extractor(
        models.fbankModel, models.embeddingModel, PLDATransform(models.pldaRhoModel, models.pldaPsi), config_);
    const std::vector<float> silence(static_cast<std::size_t>(config_.samplesPerWindow()), 0.0f);
    // A one-chunk, one-frame, one-speaker window with weight 1 and offset 0 lets the extractor run
    // exactly once over the silent samples.
    SegmentationOutput window;
    window.logProbs.emplace_back(1, 1, std::vector<float> { 0.0f });
    window.speakerWeights.emplace_back(1, 1, std::vector<float> { 1.0f });
    window.numChunks = 1;
    window.numFrames = 1;
    window.numSpeakers = 1;
    window.chunkOffsets = { 0.0 };
    // The clamp keeps the frame duration positive. A 10 s window gives 10. A window of 0 or less
    // gives 0.001.
    window.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
    (void)extractor.extractEmbeddings(silence, window);
}

} // namespace Murmuro
