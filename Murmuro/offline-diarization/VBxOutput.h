#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace Murmuro {

// The result of VBx clustering, possibly re-clustered by k-means to meet the
// caller's speaker-count bounds.
struct VBxOutput {
    // T rows of S responsibilities, one row per feature row.
    std::vector<std::vector<double>> gamma;
    // S mixture weights summing to 1.
    std::vector<double> pi;
    // Exactly one row: the cluster of each feature row.
    std::vector<std::vector<std::int64_t>> hardClusters;
    // Empty unless k-means replaced the clusters; then its centroids, in
    // the space of the unit-length training embeddings.
    std::vector<std::vector<double>> centroids;
    // S, or the k-means target after re-clustering.
    std::int64_t numClusters = 0;
    // The objective after each iteration run, in order.
    std::vector<double> elbos;
    bool wasAdjusted = false;
    // VBx's own cluster count when k-means replaced it.
    std::optional<std::int64_t> originalClusterCount;

    bool operator==(const VBxOutput&) const = default;
};

} // namespace Murmuro
