/*
 * Groups speaker embeddings by agglomerative clustering. `cluster` scales each row to unit length
 * and hands the flat matrix to the centroid-linkage routine, which fills a dendrogram of n−1 rows
 * of four doubles. It turns the cosine-similarity threshold into a Euclidean distance, cuts the
 * tree at that distance, and renumbers the labels in order of first appearance. Empty, zero-width,
 * single-row and short-row inputs and a linkage failure all return early with fixed labelings.
 */
#include "Murmuro/offline-diarization/AHCClustering.h"

#include "Murmuro/offline-diarization/CentroidLinkage.h"
#include "Murmuro/offline-diarization/SignpostInterval.h"
#include "Platform/text/NumberText.h"

#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace Murmuro {

namespace {

// Fallback labeling that gives each of the count embeddings its own cluster: 0, 1, …, count−1.
std::vector<std::int64_t> eachItsOwnCluster(std::size_t count)
{
    std::vector<std::int64_t> labels(count);
    std::iota(labels.begin(), labels.end(), 0);
    return labels;
}

// A node's children and merge height, leaves having neither.
struct DendrogramNode {
    std::int64_t left = -1;
    std::int64_t right = -1;
    double height = 0;
};

// Node ids 0..n−1 are leaves, and merge row k becomes node n+k, so the root is 2n−2. A row holds
// left child, right child and height. A child value that is negative, NaN or not below 2n−1
// becomes −1, which both walkers skip.
std::vector<DendrogramNode> dendrogramNodes(std::span<const double> dendrogram, std::int64_t n)
{
    std::vector<DendrogramNode> nodes(static_cast<std::size_t>(2 * n - 1));
    const auto nodeCount = static_cast<double>(nodes.size());
    const auto child
        = [nodeCount](double value) { return value >= 0 && value < nodeCount ? static_cast<std::int64_t>(value) : -1; };
    for (std::int64_t k = 0; k + 1 < n; ++k) {
        const double* row = dendrogram.data() + 4 * k;
        nodes[static_cast<std::size_t>(n + k)] = { child(row[0]), child(row[1]), row[2] };
    }
    return nodes;
}

// Gives `label` to every leaf under `root`. It walks with an explicit stack rather than recursion,
// so a deep chain of merges cannot exhaust the call stack.
void labelSubtree(const std::vector<DendrogramNode>& nodes, std::int64_t root, std::int64_t n, std::int64_t label,
    std::vector<std::int64_t>& labels)
{
    std::vector<std::int64_t> stack { root };
    while (!stack.empty()) {
        const std::int64_t node = stack.back();
        stack.pop_back();
        if (node < 0) {
            continue;
        }
        if (node < n) {
            labels[static_cast<std::size_t>(node)] = label;
            continue;
        }
        const DendrogramNode& merge = nodes[static_cast<std::size_t>(node)];
        stack.push_back(merge.right);
        stack.push_back(merge.left);
    }
}

} // namespace

AHCClustering::AHCClustering()
    : logger_("OfflineAHC")
{
}

std::vector<std::int64_t> AHCClustering::cluster(
    const std::vector<std::vector<double>>& embeddingFeatures, double threshold) const
{
    const std::size_t n = embeddingFeatures.size();
    if (n == 0) {
        return {};
    }
    const std::size_t dimension = embeddingFeatures.front().size();
    // Zero-width embeddings carry no direction, so all of them share cluster 0.
    if (dimension == 0) {
        return std::vector<std::int64_t>(n, 0);
    }
    if (n == 1) {
        return { 0 };
    }
    // Only rows shorter than the first are rejected. Longer rows are accepted, and only their
    // first `dimension` values are read.
    for (const auto& row : embeddingFeatures) {
        if (row.size() < dimension) {
            logger_.error("AHC received rows shorter than the first; every embedding is its own cluster");
            return eachItsOwnCluster(n);
        }
    }
    const SignpostInterval interval("Agglomerative Hierarchical Clustering");
    const std::vector<double> features = normalizeFeatures(embeddingFeatures, dimension);
    // The linkage writes 4 values per merge, and n points need n−1 merges.
    std::vector<double> dendrogram(4 * (n - 1), 0.0);
    const std::int32_t status
        = fastcluster_compute_centroid_linkage(features.data(), n, dimension, dendrogram.data(), dendrogram.size());
    if (status != 0) {
        logger_.error("fastcluster failed with status " + std::to_string(status));
        return eachItsOwnCluster(n);
    }
    // For a threshold of 0.5 the distance is 1, so merges at height ≤ 1 are kept together.
    const double distance = convertThresholdToDistance(threshold);
    return remapClusterIds(assignmentsFromDendrogram(dendrogram, static_cast<std::int64_t>(n), distance));
}

std::vector<double> AHCClustering::normalizeFeatures(
    const std::vector<std::vector<double>>& rows, std::size_t dimension)
{
    std::vector<double> flat(rows.size() * dimension);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double* row = rows[r].data();
        double squares = 0;
        for (std::size_t c = 0; c < dimension; ++c) {
            squares += row[c] * row[c];
        }
        // An all-zero row has no direction; scale 0 keeps it at the origin instead of dividing by
        // zero.
        const double scale = squares > 0 ? 1.0 / std::sqrt(squares) : 0.0;
        for (std::size_t c = 0; c < dimension; ++c) {
            flat[r * dimension + c] = row[c] * scale;
        }
    }
    return flat;
}

// The distance between two unit vectors whose cosine similarity is the
// threshold: 1 gives 0, 0 gives √2, −1 gives 2.
double AHCClustering::convertThresholdToDistance(double threshold) const
{
    // An infinite distance keeps every merge whose height is not NaN, which makes one cluster
    // unless a NaN height splits the tree.
    if (std::isnan(threshold)) {
        return std::numeric_limits<double>::infinity();
    }
    if (std::abs(threshold) > 1) {
        logger_.debug("Clustering threshold " + Platform::text::describe(threshold)
            + " outside cosine range; clamping to [-1, 1]");
    }
    // The configuration accepts thresholds up to √2, which cut at distance
    // 0: a caller who meant a distance gets a cluster per embedding.
    if (threshold > 1) {
        logger_.warning("Clustering threshold " + Platform::text::describe(threshold)
            + " is clamped to 1: only embeddings pointing the same way share a cluster, so nearly every "
              "embedding becomes a speaker of its own");
    }
    // Thresholds below −1 are clamped, giving 2 − 2·(−1) = 4. At 1 and above, x is 0, so the cut
    // is at distance 0.
    const double x = threshold < 1 ? 2 - 2 * std::max(threshold, -1.0) : 0.0;
    // `max` keeps tiny negative rounding results out of `sqrt`.
    return std::sqrt(std::max(x, 0.0));
}

// Walks down from the root; the first merge at or below the cut on each path
// makes one cluster of its leaves. Taller merges (and NaN heights) split.
std::vector<std::int64_t> AHCClustering::assignmentsFromDendrogram(
    std::span<const double> dendrogram, std::int64_t count, double distanceThreshold)
{
    if (count < 1) {
        return {};
    }
    if (count == 1) {
        return { 0 };
    }
    const std::vector<DendrogramNode> nodes = dendrogramNodes(dendrogram, count);
    std::vector<std::int64_t> labels(static_cast<std::size_t>(count), -1);
    std::int64_t next = 0;
    // The walk starts at the root, 2n−2. For n = 3 the leaves are 0–2 and the merges 3 and 4.
    std::vector<std::int64_t> stack { 2 * count - 2 };
    while (!stack.empty()) {
        const std::int64_t node = stack.back();
        stack.pop_back();
        if (node < 0) {
            continue;
        }
        if (node < count) {
            // A leaf reached directly had a parent merge above the cut, so it becomes a singleton
            // unless it was already labeled.
            if (labels[static_cast<std::size_t>(node)] < 0) {
                labels[static_cast<std::size_t>(node)] = next++;
            }
            continue;
        }
        const DendrogramNode& merge = nodes[static_cast<std::size_t>(node)];
        // A merge above the cut is split and both sides are examined again, so NaN heights (which
        // fail `<=`) always split.
        if (merge.height <= distanceThreshold) {
            labelSubtree(nodes, node, count, next++, labels);
        } else {
            stack.push_back(merge.left);
            stack.push_back(merge.right);
        }
    }
    // Leaves cut off by invalid child indices are never reached; each gets a fresh label of its
    // own.
    for (auto& label : labels) {
        if (label < 0) {
            label = next++;
        }
    }
    return labels;
}

std::vector<std::int64_t> AHCClustering::remapClusterIds(const std::vector<std::int64_t>& labels)
{
    std::map<std::int64_t, std::int64_t> numbers;
    std::vector<std::int64_t> result;
    result.reserve(labels.size());
    for (const std::int64_t label : labels) {
        // Labels are renumbered in order of first appearance: [7, 2, 7, 5] becomes [0, 1, 0, 2].
        const auto [it, inserted] = numbers.try_emplace(label, static_cast<std::int64_t>(numbers.size()));
        result.push_back(it->second);
    }
    return result;
}

} // namespace Murmuro
