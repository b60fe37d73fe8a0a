/*
 * Cluster-side helpers for whole-recording diarization. They choose which embeddings train
 * clustering, turn VBx responsibilities or hard labels into centroids, assign each embedding to
 * the centroid with the highest cosine similarity, lay those assignments out as a chunk ×
 * local-speaker grid, and write the embeddings with their clusters to JSON. A Centroids value
 * carries a map from each source speaker or label to its centroid's position, which later steps
 * use to turn labels into rows. Most helpers return empty results on empty input, while
 * exportEmbeddings throws on a length mismatch.
 */
#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/Bytes.h"
#include "Platform/json/Json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

namespace Murmuro {

namespace {

// A speaker whose VBx weight pi is not above this gets no centroid.
constexpr double activeSpeakerWeight = 1e-7;
// Marks a grid slot that received no valid assignment; being negative, it cannot be taken for a
// cluster index.
constexpr std::int64_t unassigned = -2;

// accumulator += weight × row, over the accumulator's length (rows of
// another length are outside the callers' contract; none is read past
// its end).
void accumulateScaled(std::vector<double>& accumulator, double weight, std::span<const double> row)
{
    const std::size_t count = std::min(accumulator.size(), row.size());
    for (std::size_t j = 0; j < count; ++j) {
        accumulator[j] += weight * row[j];
    }
}

// b must be at least as long as a, because the loop runs over a's length only.
double dotProduct(std::span<const double> a, std::span<const double> b)
{
    double sum = 0;
    for (std::size_t j = 0; j < a.size(); ++j) {
        sum += a[j] * b[j];
    }
    return sum;
}

// Taking the vector by value lets callers move an accumulator in, so it is scaled in place and
// returned without another copy.
std::vector<double> dividedByScalar(std::vector<double> values, double divisor)
{
    for (double& value : values) {
        value /= divisor;
    }
    return values;
}

bool allValuesFinite(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

// gamma[i][speaker], 0 where the row is too short.
double gammaEntry(const std::vector<double>& gammaRow, std::size_t speaker)
{
    return speaker < gammaRow.size() ? gammaRow[speaker] : 0.0;
}

// One embedding of the export file; the keys' order is the format's.
Platform::json::OrderedJson exportRecord(const TimedEmbedding& embedding, std::int64_t cluster)
{
    Platform::json::OrderedJson embedding256 = Platform::json::OrderedJson::array();
    for (const float value : embedding.embedding256) {
        embedding256.push_back(Platform::json::fromFloat(value));
    }
    return {
        { "chunkIndex", embedding.chunkIndex },
        { "speakerIndex", embedding.speakerIndex },
        { "startFrame", embedding.startFrame },
        { "endFrame", embedding.endFrame },
        { "startTime", embedding.startTime },
        { "endTime", embedding.endTime },
        { "embedding256", std::move(embedding256) },
        { "rho128", embedding.rho128 },
        { "cluster", cluster },
    };
}

} // namespace

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config)
    : config_(std::move(config))
    , logger_("OfflineDiarizer")
{
}

// Keeps only embeddings whose values are all finite. For example, if row 1 holds a NaN and rows 0
// and 2 do not, the result is {0, 2}.
std::vector<std::size_t> OfflineDiarizerManager::selectTrainingEmbeddings(
    const std::vector<TimedEmbedding>& timedEmbeddings)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < timedEmbeddings.size(); ++i) {
        if (allValuesFinite(timedEmbeddings[i].embedding256)) {
            indices.push_back(i);
        }
    }
    // When no row qualifies, every index is returned so that clustering still gets input: three
    // non-finite rows give {0, 1, 2}. Empty input stays empty.
    if (indices.empty()) {
        indices.resize(timedEmbeddings.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            indices[i] = i;
        }
    }
    return indices;
}

OfflineDiarizerManager::Centroids OfflineDiarizerManager::computeCentroids(
    const Rows& trainingEmbeddings, const VBxOutput& vbxOutput, const std::vector<std::int64_t>& initialClusters)
{
    const Rows& gamma = vbxOutput.gamma;
    const std::vector<double>& pi = vbxOutput.pi;
    // With no training rows there is no dimension to size centroids by, so both the centroids and
    // the mapping are empty.
    if (trainingEmbeddings.empty()) {
        return {};
    }
    const std::size_t dimension = trainingEmbeddings.front().size();

    // When vbxOutput reports an adjustment and carries centroids, those centroids are used as
    // given with an identity mapping: three centroids map 0→0, 1→1 and 2→2.
    if (vbxOutput.wasAdjusted && !vbxOutput.centroids.empty()) {
        Centroids result { vbxOutput.centroids, {} };
        for (std::size_t i = 0; i < vbxOutput.centroids.size(); ++i) {
            result.mapping[static_cast<std::int64_t>(i)] = static_cast<std::int64_t>(i);
        }
        return result;
    }

    // Otherwise each active speaker's centroid is the gamma-weighted mean, Σ gamma[i][s]·row i
    // divided by Σ gamma[i][s], taken over the rows present in both the embeddings and gamma.
    if (!gamma.empty() && !pi.empty()) {
        Centroids result;
        const std::size_t rows = std::min(trainingEmbeddings.size(), gamma.size());
        for (std::size_t speaker = 0; speaker < pi.size(); ++speaker) {
            // A NaN weight also fails this negated test and counts as inactive. Active speakers
            // are numbered densely: with pi = {0.6, 1e-9, 0.4}, speaker 0 maps to 0 and speaker 2
            // maps to 1.
            if (!(pi[speaker] > activeSpeakerWeight)) {
                continue;
            }
            result.mapping[static_cast<std::int64_t>(speaker)] = static_cast<std::int64_t>(result.centroids.size());
            std::vector<double> accumulator(dimension, 0.0);
            double weightSum = 0;
            for (std::size_t i = 0; i < rows; ++i) {
                const double weight = gammaEntry(gamma[i], speaker);
                if (weight > 0) {
                    accumulateScaled(accumulator, weight, trainingEmbeddings[i]);
                    weightSum += weight;
                }
            }
            // A speaker without positive responsibility gets zeros, not 0 / 0.
            result.centroids.push_back(weightSum > 0 ? dividedByScalar(std::move(accumulator), weightSum)
                                                     : std::vector<double>(dimension, 0.0));
        }
        // If no speaker was active, this falls through to the hard labels instead of returning
        // nothing.
        if (!result.centroids.empty()) {
            return result;
        }
    }

    return computeCentroidsFromClusters(trainingEmbeddings, initialClusters);
}

OfflineDiarizerManager::Centroids OfflineDiarizerManager::computeCentroidsFromClusters(
    const Rows& embeddings, const std::vector<std::int64_t>& clusters)
{
    // There must be exactly one label per row; a length mismatch gives empty centroids rather than
    // a partial result.
    if (embeddings.empty() || embeddings.size() != clusters.size()) {
        return {};
    }
    struct Sum {
        std::vector<double> values;
        std::int64_t count = 0;
    };
    // Ordered by label, as the centroids are numbered.
    std::map<std::int64_t, Sum> sums;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto [entry, inserted] = sums.try_emplace(clusters[i]);
        if (inserted) {
            // Each sum is sized by the first row that carries its label, and later rows add only
            // over that length.
            entry->second.values.assign(embeddings[i].size(), 0.0);
        }
        accumulateScaled(entry->second.values, 1.0, embeddings[i]);
        ++entry->second.count;
    }
    Centroids result;
    for (auto& [label, sum] : sums) {
        // Positions follow ascending label order. For example, labels {5, 2, 5} give 2→0 and 5→1,
        // and centroid 1 is the mean of rows 0 and 2.
        result.mapping[label] = static_cast<std::int64_t>(result.centroids.size());
        result.centroids.push_back(dividedByScalar(std::move(sum.values), static_cast<double>(sum.count)));
    }
    return result;
}

// The result is a single centroid: the plain mean of all rows, sized by the first row.
OfflineDiarizerManager::Rows OfflineDiarizerManager::computeFallbackCentroids(const Rows& rows)
{
    if (rows.empty()) {
        return {};
    }
    std::vector<double> mean(rows.front().size(), 0.0);
    for (const auto& row : rows) {
        accumulateScaled(mean, 1.0, row);
    }
    const double scale = 1.0 / static_cast<double>(rows.size());
    for (double& value : mean) {
        value *= scale;
    }
    return { std::move(mean) };
}

// Unchanged when empty or when the sum of squares is not positive, so an all-zero vector is never
// divided by zero. For example, {3, 4} has a sum of 25 and becomes {0.6, 0.8}.
std::vector<double> OfflineDiarizerManager::normalize(std::vector<double> vector)
{
    if (vector.empty()) {
        return vector;
    }
    const double sumOfSquares = dotProduct(vector, vector);
    if (sumOfSquares <= 0) {
        return vector;
    }
    const double scale = 1.0 / std::sqrt(sumOfSquares);
    for (double& value : vector) {
        value *= scale;
    }
    return vector;
}

std::vector<std::int64_t> OfflineDiarizerManager::assignEmbeddings(const Rows& embeddingFeatures, const Rows& centroids)
{
    // Every row starts at cluster 0, which is also what each row gets when there are no centroids.
    std::vector<std::int64_t> assignments(embeddingFeatures.size(), 0);
    if (centroids.empty()) {
        return assignments;
    }
    // Centroids are normalized once up front, so each comparison below is a dot product of unit
    // vectors, that is, a cosine similarity.
    Rows unitCentroids;
    unitCentroids.reserve(centroids.size());
    for (const auto& centroid : centroids) {
        unitCentroids.push_back(normalize(centroid));
    }
    for (std::size_t i = 0; i < embeddingFeatures.size(); ++i) {
        const std::vector<double> feature = normalize(embeddingFeatures[i]);
        // A NaN similarity never wins, since no comparison with it holds.
        double bestScore = -std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < unitCentroids.size(); ++j) {
            const auto& centroid = unitCentroids[j];
            // A row whose length differs from the centroid's scores 0 rather than being read past
            // its end. Because the test is strict, a tie keeps the earlier centroid.
            const double score
                = !feature.empty() && feature.size() == centroid.size() ? dotProduct(feature, centroid) : 0.0;
            if (score > bestScore) {
                bestScore = score;
                assignments[i] = static_cast<std::int64_t>(j);
            }
        }
    }
    return assignments;
}

std::vector<std::vector<std::int64_t>> OfflineDiarizerManager::buildChunkAssignments(
    const SegmentationOutput& segmentation, const std::vector<TimedEmbedding>& timedEmbeddings,
    const std::vector<std::int64_t>& assignments, std::int64_t clusterCount)
{
    // Negative counts clamp to 0, which gives an empty grid.
    const std::int64_t chunks = std::max<std::int64_t>(segmentation.numChunks, 0);
    const std::int64_t speakers = std::max<std::int64_t>(segmentation.numSpeakers, 0);
    std::vector<std::vector<std::int64_t>> grid(
        static_cast<std::size_t>(chunks), std::vector<std::int64_t>(static_cast<std::size_t>(speakers), unassigned));
    const std::size_t count = std::min(timedEmbeddings.size(), assignments.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t chunk = timedEmbeddings[i].chunkIndex;
        const std::int64_t speaker = timedEmbeddings[i].speakerIndex;
        const std::int64_t assignment = assignments[i];
        // Embeddings outside the grid, or with an assignment outside [0, clusterCount), are
        // skipped and leave their slot unassigned. A later embedding for the same slot overwrites
        // an earlier one.
        if (chunk >= 0 && chunk < chunks && speaker >= 0 && speaker < speakers && assignment >= 0
            && assignment < clusterCount) {
            grid[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(speaker)] = assignment;
        }
    }
    return grid;
}

void OfflineDiarizerManager::exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
    const std::vector<std::int64_t>& assignments, const std::string& path) const
{
    // Checked before any record is built, so a mismatch writes nothing.
    if (assignments.size() != embeddings.size()) {
        throw std::invalid_argument("exportEmbeddings needs one assignment per embedding");
    }
    Platform::json::OrderedJson records = Platform::json::OrderedJson::array();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        records.push_back(exportRecord(embeddings[i], assignments[i]));
    }
    // The whole array is serialized first and then handed to the writer in a single call.
    Platform::AtomicFileWriter::write(path, Platform::bytesFromString(Platform::json::writeInOrder(records)));
    logger_.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path);
}

} // namespace Murmuro
