#pragma once

#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Murmuro::testing {

// Scripted offline FBank, Embedding and PldaRho models that note what they are
// given. FBank answers "fbank_features" [1, 1] holding its input's first
// sample (the window's first ramp value); Embedding answers "embedding"
// [1, 256] holding that value and the sum of its weights in values 0 and 1;
// PldaRho answers rho[j] = 2 e[j] − e[128 + j].
class ScriptedOfflineEmbeddingModels {
public:
    explicit ScriptedOfflineEmbeddingModels(Platform::ml::MultiArray::Shape audioShape = { 1, 1, 160000 },
        Platform::ml::MultiArray::Shape weightsShape = { 1, 589 });

    OfflineEmbeddingExtractor extractor(const OfflineDiarizerConfig& config) const;

    // Every input, the warm-up's first.
    std::vector<std::vector<float>> fbankInputs() const;
    std::vector<std::vector<float>> weightInputs() const;
    // The batch size of every PLDA prediction, warm-ups included.
    std::vector<std::int64_t> rhoBatches() const;

    std::shared_ptr<ScriptedModel> fbank;
    std::shared_ptr<ScriptedModel> embedding;
    std::shared_ptr<ScriptedModel> rho;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<float>> fbankInputs_;
    std::vector<std::vector<float>> weightInputs_;
    std::vector<std::int64_t> rhoBatches_;
};

// What rho the scripted offline PldaRho gives for an embedding.
std::vector<double> scriptedOfflineRho(const std::vector<float>& embedding);

} // namespace Murmuro::testing
