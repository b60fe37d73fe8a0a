/*
 * Runs Lloyd's k-means on unit-length copies of the embeddings and returns labels with the final
 * centroids. Centroids start as k rows at distinct indices picked by a shuffle. Each round assigns
 * every row to its nearest centroid by squared Euclidean distance. It stops when assignments
 * repeat the previous round; otherwise it recomputes centroids as cluster means and refills an
 * empty cluster from a drawn row. One rng makes both the shuffle and the refills, seeded with
 * `seed` or, without one, with bytes from the platform's secure random source.
 */
#include "Murmuro/offline-diarization/KMeansClustering.h"

#include "Murmuro/offline-diarization/KMeansSeededRNG.h"
#include "Murmuro/offline-diarization/SignpostInterval.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/crypto/SecureRandom.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace Murmuro {

namespace {

using Rows = KMeansClustering::Rows;

const AppLogger& logger()
{
    static const AppLogger instance("KMeansClustering");
    return instance;
}

// From this iteration on every further one is logged as slow.
constexpr std::int64_t slowConvergenceIteration = 82;

std::uint64_t systemSeed()
{
    const Platform::Bytes bytes = Platform::crypto::SecureRandom::bytes(sizeof(std::uint64_t));
    std::uint64_t seed = 0;
    // The random bytes become the seed in host byte order.
    std::memcpy(&seed, bytes.data(), sizeof seed);
    return seed;
}

bool hasShortRow(const Rows& rows)
{
    // Only rows shorter than the first are rejected; longer rows pass, and updateCentroids reads
    // them to the first row's length.
    const std::size_t dimension = rows.front().size();
    return std::any_of(rows.begin(), rows.end(), [dimension](const auto& row) { return row.size() < dimension; });
}

} // namespace

std::pair<std::vector<std::int64_t>, Rows> KMeansClustering::clusterWithCentroids(
    const Rows& embeddings, std::int64_t numClusters, std::int64_t maxIterations, std::optional<std::uint64_t> seed)
{
    const SignpostInterval interval("KMeans Clustering");
    const auto n = static_cast<std::int64_t>(embeddings.size());
    // k is at most n. The early exit below also covers numClusters ≤ 0, a zero-width first row and
    // short rows, all labelled 0 with no centroids.
    const std::int64_t k = std::min(n, numClusters);
    // Starting from all zeros, a first round that puts every row on centroid 0 ends the loop at
    // once.
    std::vector<std::int64_t> previous(embeddings.size(), 0);
    if (n == 0 || embeddings.front().empty() || k <= 0 || hasShortRow(embeddings)) {
        return { std::move(previous), {} };
    }
    // With at least as many clusters as rows, each row is its own cluster and the unnormalised
    // embeddings serve as centroids.
    if (numClusters >= n) {
        std::iota(previous.begin(), previous.end(), 0);
        return { std::move(previous), embeddings };
    }
    SeededRNG rng(seed ? *seed : systemSeed());
    const Rows rows = normalizeEmbeddings(embeddings);
    Rows centroids = initializeCentroids(rows, k, rng);
    // maxIterations ≤ 0 skips the loop and returns all-zero labels with the initial centroids.
    for (std::int64_t iteration = 1; iteration <= maxIterations; ++iteration) {
        std::vector<std::int64_t> assignments = assignToCentroids(rows, centroids);
        // Converged: the returned centroids are the ones that produced these assignments.
        if (assignments == previous) {
            return { std::move(assignments), std::move(centroids) };
        }
        auto updated = updateCentroids(rows, assignments, k, rows.front().size(), rng);
        // updateCentroids fails only on a label outside 0 ... k − 1 or more labels than rows; the
        // result then falls back to one cluster without centroids.
        if (!updated) {
            return { std::vector<std::int64_t>(embeddings.size(), 0), {} };
        }
        centroids = std::move(*updated);
        if (iteration >= slowConvergenceIteration) {
            logger().warning("K-Means slow convergence at iteration " + std::to_string(iteration));
        }
        // On the last allowed iteration the returned assignments come from the previous centroids,
        // while the returned centroids are already recomputed from them.
        if (iteration == maxIterations) {
            return { std::move(assignments), std::move(centroids) };
        }
        previous = std::move(assignments);
    }
    return { std::move(previous), std::move(centroids) };
}

Rows KMeansClustering::normalizeEmbeddings(const Rows& embeddings)
{
    Rows rows = embeddings;
    for (auto& row : rows) {
        double squares = 0;
        for (const double x : row) {
            squares += x * x;
        }
        const double norm = std::sqrt(squares);
        // Rows with a norm at or below 1e-10 stay as they are instead of being divided by almost
        // nothing.
        if (norm > 1e-10) {
            const double scale = 1.0 / norm;
            for (double& x : row) {
                x *= scale;
            }
        }
    }
    return rows;
}

Rows KMeansClustering::initializeCentroids(const Rows& rows, std::int64_t k, SeededRNG& rng)
{
    std::vector<std::size_t> indices(rows.size());
    std::iota(indices.begin(), indices.end(), 0);
    // Shuffling all indices and taking the first k picks k rows without repeats; k ≤ n holds from
    // the caller.
    rng.shuffle(indices);
    Rows centroids;
    centroids.reserve(static_cast<std::size_t>(k));
    for (std::int64_t c = 0; c < k; ++c) {
        centroids.push_back(rows[indices[static_cast<std::size_t>(c)]]);
    }
    return centroids;
}

// The nearest centroid of every row; ties go to the lower index.
std::vector<std::int64_t> KMeansClustering::assignToCentroids(const Rows& rows, const Rows& centroids)
{
    std::vector<std::int64_t> assignments;
    assignments.reserve(rows.size());
    for (const auto& row : rows) {
        std::int64_t best = 0;
        // Starting at max with a strict < keeps the lower index on ties. A row whose centroids all
        // differ in length, or whose distances are all NaN, goes to centroid 0.
        double bestDistance = std::numeric_limits<double>::max();
        for (std::size_t j = 0; j < centroids.size(); ++j) {
            double distance = std::numeric_limits<double>::max();
            if (centroids[j].size() == row.size()) {
                distance = 0;
                for (std::size_t d = 0; d < row.size(); ++d) {
                    const double difference = centroids[j][d] - row[d];
                    distance += difference * difference;
                }
            }
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<std::int64_t>(j);
            }
        }
        assignments.push_back(best);
    }
    return assignments;
}

// Cluster means; an empty cluster takes a copy of a random row.
std::optional<Rows> KMeansClustering::updateCentroids(const Rows& embeddings,
    const std::vector<std::int64_t>& assignments, std::int64_t k, std::size_t dimension, SeededRNG& rng)
{
    Rows sums(static_cast<std::size_t>(k), std::vector<double>(dimension, 0.0));
    std::vector<double> counts(static_cast<std::size_t>(k), 0.0);
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        const std::int64_t c = assignments[i];
        if (c < 0 || c >= k || i >= embeddings.size()) {
            return std::nullopt;
        }
        counts[static_cast<std::size_t>(c)] += 1;
        auto& sum = sums[static_cast<std::size_t>(c)];
        for (std::size_t d = 0; d < dimension; ++d) {
            sum[d] += embeddings[i][d];
        }
    }
    for (std::size_t c = 0; c < sums.size(); ++c) {
        if (counts[c] > 0) {
            const double scale = 1.0 / counts[c];
            for (double& x : sums[c]) {
                x *= scale;
            }
        } else if (!embeddings.empty()) {
            // An empty cluster takes a drawn row's values instead of its zero sum, which every
            // unit-length row would find at squared distance 1.
            sums[c] = embeddings[static_cast<std::size_t>(rng.draw(embeddings.size()))];
        }
    }
    return sums;
}

} // namespace Murmuro
