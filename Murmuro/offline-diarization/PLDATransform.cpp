/*
 * Turns 256-value float embeddings into 128-value rho rows with the PldaRho model. transform
 * checks every embedding's length, runs one warm-up prediction on a pooled zero buffer, then cuts
 * the input into spans of at most maxBatchSize. Each span goes through transformBatch and
 * predictRho, and the rows are appended in input order. transformBatch packs one span into a fresh
 * [count, 256] array; predictRho runs the model and slices the flat output into rows. score
 * compares two rho rows by cosine similarity without touching the model.
 */
#include "Murmuro/offline-diarization/PLDATransform.h"

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"
#include "Platform/DescribeException.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// These keys must equal the model's input and output feature names, or no prediction or rho lookup
// matches.
const std::string inputName = "embeddings";
const std::string outputName = "rho";

// Iterates over a's length and indexes b by the same positions, so callers pass spans of equal
// length.
double dot(std::span<const double> a, std::span<const double> b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

} // namespace

PLDATransform::PLDATransform(std::shared_ptr<const Platform::ml::Model> pldaRhoModel, std::vector<double> psi)
    : pldaRhoModel_(std::move(pldaRhoModel))
    , psi_(std::move(psi))
    , memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
    , logger_("OfflinePLDA")
{
}

std::vector<std::vector<double>> PLDATransform::transform(
    const std::vector<std::vector<float>>& embeddings, const Platform::CancellationToken& token) const
{
    // Empty input returns before the warm-up, so no prediction runs at all.
    if (embeddings.empty()) {
        return {};
    }
    // Every length is checked before any model work, so one bad embedding anywhere fails the whole
    // call without a partial result.
    for (const auto& embedding : embeddings) {
        if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension) {
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension)
                + "-dim embeddings, got " + std::to_string(embedding.size()));
        }
    }
    std::vector<std::vector<double>> rows;
    rows.reserve(embeddings.size());
    // A warm-up failure is only logged; the real batches go through the same predictRho path and
    // would raise the error there.
    try {
        performWarmup();
    } catch (...) {
        logger_.debug("PLDA warmup skipped due to error: " + Platform::describeCurrentException());
    }
    const std::span<const std::vector<float>> all(embeddings);
    // For example, 70 embeddings give batches of 32, 32 and 6, since count is clamped to what
    // remains after start.
    for (std::size_t start = 0; start < all.size(); start += maxBatchSize) {
        token.throwIfCancelled();
        const std::size_t count = std::min<std::size_t>(maxBatchSize, all.size() - start);
        auto batch = transformBatch(all.subspan(start, count));
        std::move(batch.begin(), batch.end(), std::back_inserter(rows));
    }
    return rows;
}

std::vector<double> PLDATransform::transform(
    const std::vector<float>& embedding, const Platform::CancellationToken& token) const
{
    if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension) {
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension)
            + "-dim embedding, got " + std::to_string(embedding.size()));
    }
    // The single embedding goes through the batch path as a one-element batch.
    auto rows = transform(std::vector<std::vector<float>> { embedding }, token);
    return rows.empty() ? std::vector<double> {} : std::move(rows.front());
}

double PLDATransform::score(std::span<const double> a, std::span<const double> b)
{
    // A wrong length yields 0 rather than an error, which callers cannot tell apart from
    // orthogonal vectors.
    if (static_cast<std::int64_t>(a.size()) != rhoDimension || b.size() != a.size()) {
        return 0;
    }
    // A zero vector makes d zero, and returning 0 avoids a division by zero. For example, a = b =
    // (3, 4, 0, …) gives 25 / (5 × 5) = 1.
    const double d = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
    return d <= 0 ? 0 : dot(a, b) / d;
}

void PLDATransform::performWarmup() const
{
    // This buffer is reused by key across calls, unlike the fresh per-batch array; rows = 0 means
    // its output is never read.
    const MultiArray buffer
        = memoryOptimizer_->getPooledBuffer("offline_plda_warmup_embedding_" + std::to_string(embeddingDimension),
            { 1, embeddingDimension }, DataType::float32);
    memoryOptimizer_->optimizedCopy(std::vector<float>(embeddingDimension, 0.0f), buffer, 0);
    predictRho(buffer, 0);
}

std::vector<std::vector<double>> PLDATransform::transformBatch(std::span<const std::vector<float>> batch) const
{
    if (batch.empty()) {
        return {};
    }
    const auto count = static_cast<std::int64_t>(batch.size());
    if (count > maxBatchSize) {
        throw OfflineDiarizationError::invalidBatchSize(
            "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " + std::to_string(count));
    }
    // A fresh array per batch: the model may still hold the previous one.
    const MultiArray input = memoryOptimizer_->createAlignedArray({ count, embeddingDimension }, DataType::float32);
    for (std::int64_t i = 0; i < count; ++i) {
        // Embedding i starts at offset i × 256, so row 2 begins at 512, matching the row-major
        // [count, 256] layout.
        memoryOptimizer_->optimizedCopy(batch[static_cast<std::size_t>(i)], input, i * embeddingDimension);
    }
    return predictRho(input, count);
}

// Reads `rows` rho rows of the prediction (none for the warm-up). Only a
// float32 "rho" holding at least rows × 128 values is read: anything else
// would mean reading past what the model gave.
std::vector<std::vector<double>> PLDATransform::predictRho(const MultiArray& input, std::int64_t rows) const
{
    if (!pldaRhoModel_) {
        throw OfflineDiarizationError::modelNotLoaded("PldaRho");
    }
    ANEOptimizer::prefetchToNeuralEngine(input);
    const ZeroCopyDiarizerFeatureProvider features({ { inputName, FeatureValue::withMultiArray(input) } });
    const auto output = pldaRhoModel_->prediction(features);
    // The warm-up stops here, after the prediction but before any check of its output.
    if (rows == 0) {
        return {};
    }
    const auto rho = output->featureValue(outputName);
    const std::int64_t needed = rows * rhoDimension;
    if (!rho || rho->multiArrayValue().isNull() || rho->multiArrayValue().dataType() != DataType::float32
        || rho->multiArrayValue().count() < needed) {
        throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    }
    // For example, 3 rows read 384 floats; row r takes [r × 128, (r + 1) × 128), widened to double
    // by assign.
    const std::vector<float> values = rho->multiArrayValue().leadingFloats(needed);
    std::vector<std::vector<double>> result(static_cast<std::size_t>(rows));
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto begin = values.begin() + r * rhoDimension;
        result[static_cast<std::size_t>(r)].assign(begin, begin + rhoDimension);
    }
    return result;
}

} // namespace Murmuro
