#pragma once

#include "Murmuro/shared/AppLogger.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Murmuro {

// The first, hard clustering of one recording's training embeddings: unit-
// length rows, a centroid-linkage dendrogram, a cut at the Euclidean distance
// that matches a cosine-similarity threshold, clusters numbered by first
// appearance. Its labels warm-start VBx.
class AHCClustering {
public:
    AHCClustering();

    // One cluster number per row, from 0; the first row is always in 0.
    // Rows share the first row's length (a shorter row gives every row its
    // own cluster; a longer one is read to that length). Never throws for
    // bad input: a linkage failure is logged and answered with one cluster
    // per row, thresholds outside [−1, 1] are clamped and NaN merges
    // everything.
    std::vector<std::int64_t> cluster(
        const std::vector<std::vector<double>>& embeddingFeatures, double threshold) const;

private:
    static std::vector<double> normalizeFeatures(const std::vector<std::vector<double>>& rows, std::size_t dimension);
    double convertThresholdToDistance(double threshold) const;
    static std::vector<std::int64_t> assignmentsFromDendrogram(
        std::span<const double> dendrogram, std::int64_t count, double distanceThreshold);
    static std::vector<std::int64_t> remapClusterIds(const std::vector<std::int64_t>& labels);

    AppLogger logger_;
};

} // namespace Murmuro
