/*
 * Carries a diarization from audio to result. The vector and file overloads wrap their input in a
 * sample source and hand it to the streaming overload. That overload validates the configuration,
 * loads models on demand, runs the two overlapping stages, clusters, reconstructs segments and the
 * speaker database, exports embeddings when configured, and fills the timings. Clustering picks
 * training embeddings, seeds labels with AHC, refines them with VBx under optional speaker-count
 * constraints, and derives centroids. It then assigns every embedding by cosine, including those
 * left out of training.
 */
#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"

#include "Murmuro/offline-diarization/AHCClustering.h"
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/OfflineReconstruction.h"
#include "Murmuro/offline-diarization/PLDATransform.h"
#include "Murmuro/offline-diarization/SpeakerCountConstraints.h"
#include "Murmuro/offline-diarization/VBxClustering.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/shared/ElapsedSeconds.h"
#include "Murmuro/shared/StreamingAudioSourceFactory.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace Murmuro {

namespace {

// Copies the rows at the given indices, in their order. Each index must be below rows.size(); here
// the indices come from selectTrainingEmbeddings over the same embeddings.
template <typename Rows> Rows rowsAt(const Rows& rows, const std::vector<std::size_t>& indices)
{
    Rows selected;
    selected.reserve(indices.size());
    for (const std::size_t index : indices) {
        selected.push_back(rows[index]);
    }
    return selected;
}

// The first sample that is not a finite number, read in blocks: a float
// file can hold NaN, which no stage would notice and every score would
// carry.
std::optional<std::int64_t> firstNonFiniteSample(const StreamingAudioSampleSource& source)
{
    // Fixed blocks bound memory whatever the file length. Example: 150000 samples are read at
    // offsets 0, 65536 and 131072, with counts 65536, 65536 and 18928. The index returned is
    // absolute, offset plus position in the block.
    constexpr std::int64_t blockSamples = 65536;
    std::vector<float> block(blockSamples);
    for (std::int64_t offset = 0; offset < source.sampleCount(); offset += blockSamples) {
        const std::int64_t count = std::min(blockSamples, source.sampleCount() - offset);
        source.copySamples(block.data(), offset, count);
        const auto end = block.begin() + count;
        const auto found = std::find_if(block.begin(), end, [](float sample) { return !std::isfinite(sample); });
        if (found != end) {
            return offset + (found - block.begin());
        }
    }
    return std::nullopt;
}

} // namespace

DiarizationResult OfflineDiarizerManager::process(std::vector<float> audio)
{
    // Samples already in memory took no loading time, so 0 is reported.
    return process(ArrayAudioSampleSource(std::move(audio)), 0.0);
}

DiarizationResult OfflineDiarizerManager::process(const std::filesystem::path& audioFile)
{
    // A configuration the run would refuse is refused before the file is
    // converted. The converter takes an int rate; a wider one must not wrap
    // into a rate the rest of the run does not assume.
    config_.validate();
    const std::int64_t sampleRate = config_.segmentation.sampleRate;
    // Checked after validate, so an otherwise invalid configuration is reported by validate first.
    if (sampleRate > std::numeric_limits<int>::max()) {
        throw OfflineDiarizationError::invalidConfiguration(
            "sampleRate must be at most " + std::to_string(std::numeric_limits<int>::max()));
    }
    const StreamingAudioSourceFactory factory;
    const auto loaded = factory.makeDiskBackedSource(audioFile, static_cast<int>(sampleRate));
    // Cleanup runs after a result is built, and on any exception from the scan or the run before
    // it is rethrown.
    try {
        if (const auto sample = firstNonFiniteSample(loaded.source)) {
            throw OfflineDiarizationError::processingFailed(
                "Audio sample " + std::to_string(*sample) + " of the file is not a finite number");
        }
        // The factory's measured load time becomes audioLoadingSeconds in the timings.
        DiarizationResult result = process(loaded.source, loaded.loadDuration);
        loaded.source.cleanup();
        return result;
    } catch (...) {
        loaded.source.cleanup();
        throw;
    }
}

DiarizationResult OfflineDiarizerManager::process(
    const StreamingAudioSampleSource& audioSource, double audioLoadingSeconds)
{
    // Validation comes before any model load, so a bad configuration never triggers a download.
    config_.validate();
    if (!models_) {
        prepareModels();
    }
    // Reached only if preparation returned without storing a set.
    if (!models_) {
        throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    }
    // The stage threads share this copy, not the manager's field.
    const OfflineDiarizerModels models = *models_;
    const auto processingStart = std::chrono::steady_clock::now();

    StageResults stages = runStages(models, audioSource);
    logger_.debug("Segmentation completed in " + Platform::text::describe(stages.segmentationSeconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(stages.embeddings.size()) + " vectors in "
        + Platform::text::describe(stages.embeddingSeconds) + "s (async)");
    // Clustering is only entered with at least one embedding, so later steps never see an empty
    // feature table.
    if (stages.embeddings.empty()) {
        throw OfflineDiarizationError::noSpeechDetected();
    }

    const ClusteringResults clustering = clusterEmbeddings(models, stages.segmentation, stages.embeddings);
    logAssignmentHistogram(clustering);

    const OfflineReconstruction reconstruction(config_);
    std::vector<TimedSpeakerSegment> segments
        = reconstruction.buildSegments(stages.segmentation, clustering.chunkAssignments, clustering.centroids);
    auto speakerDatabase = reconstruction.buildSpeakerDatabase(segments);

    // The export comes after the segments are built, so an export failure discards the finished
    // result.
    if (const auto& path = config_.export_.embeddingsPath) {
        exportEmbeddings(stages.embeddings, clustering.assignments, *path);
    }

    const double total = secondsSince(processingStart);
    // Example: total 10 s, segmentation 6 s, extraction 7 s and clustering 1 s give −4, which
    // becomes 0. The negated comparison also turns a NaN into 0.
    double postProcessing = total - stages.segmentationSeconds - stages.embeddingSeconds - clustering.seconds;
    // The stages overlap, so their sum can pass the wall time.
    if (!(postProcessing >= 0)) {
        postProcessing = 0;
    }
    return DiarizationResult { std::move(segments), std::move(speakerDatabase),
        PipelineTimings(models.compilationDuration, audioLoadingSeconds, stages.segmentationSeconds,
            stages.embeddingSeconds, clustering.seconds, postProcessing) };
}

OfflineDiarizerManager::ClusteringResults OfflineDiarizerManager::clusterEmbeddings(const OfflineDiarizerModels& models,
    const SegmentationOutput& segmentation, const std::vector<TimedEmbedding>& embeddings) const
{
    // features (the 256 values) and pldaFeatures (rho128) are index-aligned with embeddings, so
    // one index list selects matching rows from both.
    const PLDATransform vbxTransform(models.pldaRhoModel, models.pldaPsi);
    Rows features;
    Rows pldaFeatures;
    features.reserve(embeddings.size());
    pldaFeatures.reserve(embeddings.size());
    for (const TimedEmbedding& embedding : embeddings) {
        features.emplace_back(embedding.embedding256.begin(), embedding.embedding256.end());
        pldaFeatures.push_back(embedding.rho128);
    }

    const auto clusteringStart = std::chrono::steady_clock::now();
    const std::vector<std::size_t> training = selectTrainingEmbeddings(embeddings);
    const Rows trainingFeatures = rowsAt(features, training);
    const Rows trainingPldaFeatures = rowsAt(pldaFeatures, training);
    logger_.debug("Clustering will use " + std::to_string(training.size()) + "/" + std::to_string(embeddings.size())
        + " embeddings (NaN filtered)");

    // One label per training row. AHC, VBx and the fallback centroids all work on the training
    // subset only.
    const std::vector<std::int64_t> initial = initialClusters(trainingFeatures);
    const auto& counts = config_.clustering;
    std::optional<SpeakerCountConstraints> constraints;
    // Constraints are resolved only when some count is set, and against the training count rather
    // than the total.
    if (counts.minSpeakers || counts.maxSpeakers || counts.numSpeakers) {
        constraints = SpeakerCountConstraints::resolve(
            static_cast<std::int64_t>(training.size()), counts.numSpeakers, counts.minSpeakers, counts.maxSpeakers);
    }
    const VBxOutput vbxOutput
        = VBxClustering(config_, vbxTransform)
              .refineWithConstraints(trainingPldaFeatures, trainingFeatures, initial, constraints);

    ClusteringResults results;
    // Centroids come from the training rows. If none result, the mean of all features is used,
    // which is never empty here because embeddings is non-empty.
    results.centroids = computeCentroids(trainingFeatures, vbxOutput, initial).centroids;
    if (results.centroids.empty()) {
        results.centroids = computeFallbackCentroids(features);
    }
    // Every embedding is assigned, including those filtered from training, so there is one label
    // per embedding for the export and the table.
    results.assignments = assignEmbeddings(features, results.centroids);
    results.chunkAssignments = buildChunkAssignments(
        segmentation, embeddings, results.assignments, static_cast<std::int64_t>(results.centroids.size()));
    // The time covers training selection through the per-window table, but not the feature copying
    // above.
    results.seconds = secondsSince(clusteringStart);
    return results;
}

std::vector<std::int64_t> OfflineDiarizerManager::initialClusters(const Rows& trainingFeatures) const
{
    // AHC needs at least two rows. One row gets label 0, and no rows give no labels.
    if (trainingFeatures.size() >= 2) {
        return AHCClustering().cluster(trainingFeatures, config_.clustering.threshold);
    }
    return std::vector<std::int64_t>(trainingFeatures.size(), 0);
}

void OfflineDiarizerManager::logAssignmentHistogram(const ClusteringResults& clustering) const
{
    // std::map keeps labels in ascending order. Example: assignments [1, 0, 1] log as "0: 1, 1:
    // 2".
    std::map<std::int64_t, std::size_t> histogram;
    for (const std::int64_t cluster : clustering.assignments) {
        ++histogram[cluster];
    }
    std::string text;
    for (const auto& [cluster, count] : histogram) {
        text += (text.empty() ? "" : ", ") + std::to_string(cluster) + ": " + std::to_string(count);
    }
    logger_.debug("Clustering completed in " + Platform::text::describe(clustering.seconds) + "s with "
        + std::to_string(clustering.centroids.size()) + " centroids (assignment histogram: [" + text + "])");
}

} // namespace Murmuro
