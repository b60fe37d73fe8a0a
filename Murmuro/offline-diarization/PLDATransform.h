#pragma once

#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Murmuro {

// Projects 256-value speaker embeddings to 128-value PLDA ("rho") features
// with the PldaRho model, at most 32 per prediction, and carries the PLDA
// psi vector that VBx reads.
//
// PldaRho takes "embeddings" float32 [B, 256] and gives "rho" float32
// [B, 128], B from 1 to 32.
//
// A value: copies share the model and the warm-up buffer pool (whose lock
// guards only the pool), so one transform may serve several threads.
class PLDATransform {
public:
    static constexpr std::int64_t embeddingDimension = 256;
    static constexpr std::int64_t rhoDimension = 128;
    static constexpr std::int64_t maxBatchSize = 32;

    // `psi` should hold one variance per rho dimension; it is not checked.
    PLDATransform(std::shared_ptr<const Platform::ml::Model> pldaRhoModel, std::vector<double> psi);

    // One rho row per embedding, in order. Each non-empty call first runs one
    // warm-up prediction (a failure there is only logged), then the batches
    // one after another, checking `token` before each. Throws
    // OfflineDiarizationError (invalidConfiguration for an embedding that is
    // not 256 long, before any prediction; processingFailed when the model
    // gives no usable "rho"), DiarizerError::memoryAllocationFailed, the
    // model's error, or CancellationError.
    std::vector<std::vector<double>> transform(
        const std::vector<std::vector<float>>& embeddings, const Platform::CancellationToken& token = {}) const;

    // The same for one embedding.
    std::vector<double> transform(
        const std::vector<float>& embedding, const Platform::CancellationToken& token = {}) const;

    // Cosine similarity of two rho vectors; 0 unless both are 128 long and
    // neither is zero.
    static double score(std::span<const double> a, std::span<const double> b);

    const std::vector<double>& psi() const noexcept { return psi_; }
    // Psi as VBx's per-dimension variances.
    const std::vector<double>& phiParameters() const noexcept { return psi_; }
    const std::shared_ptr<const Platform::ml::Model>& pldaRhoModel() const noexcept { return pldaRhoModel_; }

private:
    void performWarmup() const;
    // At most maxBatchSize embeddings, else invalidBatchSize.
    std::vector<std::vector<double>> transformBatch(std::span<const std::vector<float>> batch) const;
    std::vector<std::vector<double>> predictRho(const Platform::ml::MultiArray& input, std::int64_t rows) const;

    std::shared_ptr<const Platform::ml::Model> pldaRhoModel_;
    std::vector<double> psi_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    AppLogger logger_;
};

} // namespace Murmuro
