#pragma once

#include "Murmuro/diarization/DiarizationResult.h"
#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"
#include "Murmuro/offline-diarization/OfflineDiarizerModels.h"
#include "Murmuro/offline-diarization/SegmentationOutput.h"
#include "Murmuro/offline-diarization/TimedEmbedding.h"
#include "Murmuro/offline-diarization/VBxOutput.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/StreamingAudioSampleSource.h"
#include "Platform/ml/ModelConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// Diarizes a whole recording: segmentation and embedding extraction, then
// clustering, centroids and cosine assignment, then reconstruction of timed
// speaker segments. The configuration is fixed at construction.
//
// Every call blocks its caller. Segmentation and embedding extraction run on
// two threads of their own, joined by a chunk channel, and both have ended
// before a call returns. The manager takes no lock: a call that replaces the
// model set must not overlap any other call on the same manager.
class OfflineDiarizerManager {
public:
    // Not validated here.
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config);

    OfflineDiarizerManager(const OfflineDiarizerManager&) = delete;
    OfflineDiarizerManager& operator=(const OfflineDiarizerManager&) = delete;

    // Replaces the model set; no load, no prewarm.
    void initialize(OfflineDiarizerModels models);

    // Loads the set from `directory` (else the default models folder) unless
    // the manager has one and `forceRedownload` is false; a forced reload
    // first deletes the cached repository. A failed load deletes it and
    // tries once more; the second failure's error is thrown and the earlier
    // set kept. A loaded set is prewarmed. `configuration` is not consulted.
    void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        bool forceRedownload = false);

    // Mono samples at the configured sample rate.
    DiarizationResult process(std::vector<float> audio);

    // Any audio file the platform reads, converted into a temporary file
    // that is removed before the call returns, whatever its outcome. The
    // configuration is checked, and a sample rate beyond int refused
    // (invalidConfiguration), before the file is read; a converted sample
    // that is not a finite number (a float file's NaN) is refused with
    // processingFailed before any model runs.
    DiarizationResult process(const std::filesystem::path& audioFile);

    // Mono samples at the configured sample rate; `audioLoadingSeconds` is
    // reported in the timings. Read from two threads at once.
    //
    // Throws the configuration's OfflineDiarizationError before anything
    // else, the errors of model preparation, then the first failure of
    // segmentation and extraction in that order, unchanged;
    // noSpeechDetected when no embedding came out; the export's error.
    DiarizationResult process(const StreamingAudioSampleSource& audioSource, double audioLoadingSeconds);

private:
    friend class OfflineDiarizerManagerTestAccess;

    using Rows = std::vector<std::vector<double>>;
    using ChunkAssignments = std::vector<std::vector<std::int64_t>>;

    // What the two overlapping stages gave, with the seconds each took.
    struct StageResults {
        SegmentationOutput segmentation;
        double segmentationSeconds = 0;
        std::vector<TimedEmbedding> embeddings;
        double embeddingSeconds = 0;
    };

    // Every embedding's cluster, the centroids and the per-window table.
    struct ClusteringResults {
        std::vector<std::int64_t> assignments;
        Rows centroids;
        ChunkAssignments chunkAssignments;
        double seconds = 0;
    };

    // One centroid per speaker, and the clustering label each row stands for.
    struct Centroids {
        Rows centroids;
        std::map<std::int64_t, std::int64_t> mapping;
    };

    // The steps between clustering and reconstruction. They read no state
    // of the manager and never throw for odd input: empty input gives empty
    // output, and out-of-range labels and coordinates are skipped.

    // Indices, in order, of the embeddings whose 256 values are all finite;
    // every index when none is.
    static std::vector<std::size_t> selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings);

    // Centroids from VBx's result: its k-means centroids when k-means
    // replaced its clusters, else the gamma-weighted means of the speakers
    // whose mixture weight is above 1e-7, else the means of
    // `initialClusters`' labels. Training rows share the first row's length.
    static Centroids computeCentroids(
        const Rows& trainingEmbeddings, const VBxOutput& vbxOutput, const std::vector<std::int64_t>& initialClusters);

    // The mean of each label's rows, labels in ascending order; nothing
    // unless there is one label per row.
    static Centroids computeCentroidsFromClusters(const Rows& embeddings, const std::vector<std::int64_t>& clusters);

    // The mean of all rows as the one centroid; none for no rows.
    static Rows computeFallbackCentroids(const Rows& rows);

    // Unit length; empty and zero vectors come back unchanged.
    static std::vector<double> normalize(std::vector<double> vector);

    // Per row, the centroid of highest cosine similarity, the first on ties;
    // 0 for every row when there is no centroid or no similarity is a number.
    static std::vector<std::int64_t> assignEmbeddings(const Rows& embeddingFeatures, const Rows& centroids);

    // numChunks rows of numSpeakers centroid indices: embedding i's
    // assignment at (chunkIndex, speakerIndex), a later one overwriting an
    // earlier; −2 where no embedding landed.
    static ChunkAssignments buildChunkAssignments(const SegmentationOutput& segmentation,
        const std::vector<TimedEmbedding>& timedEmbeddings, const std::vector<std::int64_t>& assignments,
        std::int64_t clusterCount);

    // Removes the diarizer's model folder under `root` with all it holds;
    // symbolic links are removed, never followed. A missing folder is no
    // error; a removal error (std::filesystem::filesystem_error) is passed on.
    static void purgeDiarizerRepo(const std::filesystem::path& root);

    // Writes every embedding with its cluster (`assignments`, one per
    // embedding, else std::invalid_argument) to `path` as one compact JSON
    // array, keys in a fixed order, replacing the file atomically. A NaN or
    // an infinity fails (Platform::json::EncodingError) before anything is
    // written; a missing folder is not created and fails the write.
    void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings, const std::vector<std::int64_t>& assignments,
        const std::string& path) const;

    // Segmentation and extraction on their own threads, both joined before
    // it returns; the first failure, segmentation's before extraction's.
    StageResults runStages(const OfflineDiarizerModels& models, const StreamingAudioSampleSource& audioSource) const;

    // Training selection, AHC, constraints, VBx, centroids and assignment.
    ClusteringResults clusterEmbeddings(const OfflineDiarizerModels& models, const SegmentationOutput& segmentation,
        const std::vector<TimedEmbedding>& embeddings) const;
    std::vector<std::int64_t> initialClusters(const Rows& trainingFeatures) const;
    void logAssignmentHistogram(const ClusteringResults& clustering) const;

    // The loaded set, stored and prewarmed.
    void adoptModels(OfflineDiarizerModels models);
    // Never throws: both steps run and their failures are logged.
    void prewarmModelsIfNeeded(const OfflineDiarizerModels& models) const;
    void prewarmSegmentationModel(const Platform::ml::Model& segmentationModel) const;
    void prewarmEmbeddingStack(const OfflineDiarizerModels& models) const;

    OfflineDiarizerConfig config_;
    AppLogger logger_;
    std::optional<OfflineDiarizerModels> models_;
};

} // namespace Murmuro
