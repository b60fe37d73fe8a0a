#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"
#include "Murmuro/offline-diarization/SegmentationOutput.h"
#include "Murmuro/offline-diarization/TimedEmbedding.h"
#include "Murmuro/offline-diarization/VBxOutput.h"
#include "Murmuro/shared/AppLogger.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Murmuro {

// Diarizes a whole recording: segmentation and embedding extraction, then
// clustering, centroids and cosine assignment, then reconstruction of timed
// speaker segments. The configuration is fixed at construction.
class OfflineDiarizerManager {
public:
    // Not validated here.
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config);

    OfflineDiarizerManager(const OfflineDiarizerManager&) = delete;
    OfflineDiarizerManager& operator=(const OfflineDiarizerManager&) = delete;

private:
    friend class OfflineDiarizerManagerTestAccess;

    using Rows = std::vector<std::vector<double>>;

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
    static Centroids computeCentroids(const Rows& trainingEmbeddings, const VBxOutput& vbxOutput,
        const std::vector<std::int64_t>& initialClusters);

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
    static std::vector<std::vector<std::int64_t>> buildChunkAssignments(const SegmentationOutput& segmentation,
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

    OfflineDiarizerConfig config_;
    AppLogger logger_;
};

} // namespace Murmuro
