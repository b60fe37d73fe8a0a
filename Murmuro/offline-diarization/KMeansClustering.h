#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Murmuro {

// Re-clusters training embeddings into a fixed number of clusters when VBx's
// count falls outside the caller's bounds: k-means on unit-length rows with
// a seeded generator for the first centroids and for re-seeding empty ones.
struct KMeansClustering {
    KMeansClustering() = delete;

    using Rows = std::vector<std::vector<double>>;

    // (one cluster per row, the centroids), k = min(rows, numClusters). With
    // numClusters ≥ rows every row is its own cluster and the centroids are
    // the rows as given. No rows, empty rows, rows shorter than the first or
    // k ≤ 0 give all-zero clusters and no centroids. The same rows, count
    // and seed always give the same result; without a seed 64 bits come from
    // the system's secure random source. A negative maxIterations acts as 0.
    static std::pair<std::vector<std::int64_t>, Rows> clusterWithCentroids(const Rows& embeddings,
        std::int64_t numClusters, std::int64_t maxIterations, std::optional<std::uint64_t> seed);

private:
    class SeededRNG;

    static Rows normalizeEmbeddings(const Rows& embeddings);
    static Rows initializeCentroids(const Rows& rows, std::int64_t k, SeededRNG& rng);
    static std::vector<std::int64_t> assignToCentroids(const Rows& rows, const Rows& centroids);
    // Empty when an assignment lies outside [0, k).
    static std::optional<Rows> updateCentroids(const Rows& embeddings, const std::vector<std::int64_t>& assignments,
        std::int64_t k, std::size_t dimension, SeededRNG& rng);
};

} // namespace Murmuro
