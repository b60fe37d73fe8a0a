#pragma once

// The offline diarizer's four models for benchmarks: random weights at the
// published sizes with the engine's feature contracts, or scripted models
// that cost nothing, so a benchmark can tell the models' time from the
// engine's own.

#include "Murmuro/testing/ScriptedModel.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace bench {

struct OfflineDiarizerSizeModels {
    struct ParameterCounts {
        std::int64_t segmentation = 0;
        std::int64_t fbank = 0;
        std::int64_t embedding = 0;
        std::int64_t pldaRho = 0;
    };

    // "Segmentation", "FBank", "Embedding" and "PldaRho" compiled model
    // folders and "plda-parameters.json" in `repositoryFolder`:
    // - segmentation of about 1.5 M parameters, "audio" [B, 1, 160000] ->
    //   "segments" [B, 589, 8], the voices' turns (DiarizerTestModels'
    //   pitch rule) outweighing the network's output so that windows have
    //   two speakers, as a conversation would;
    // - FBank, "audio" [1, 1, 160000] -> "fbank_features" [1, 998, 80]: 25 ms
    //   frames every 10 ms through a random 80-band filterbank, logarithm;
    // - a ResNet34 embedding of about 6.6 M parameters, "fbank_features" and
    //   "weights" [1, 589] -> "embedding" [1, 256];
    // - PldaRho, "embeddings" [B, 256] -> "rho" [B, 128]: centred, projected
    //   and scaled to length √128.
    static ParameterCounts write(const std::filesystem::path& repositoryFolder);
};

// Models that answer at once with outputs made in advance, with the same
// contracts: every segmentation window has speaker 0, an overlap and
// speaker 1, then silence.
struct CostlessOfflineModels {
    std::shared_ptr<Murmuro::testing::ScriptedModel> segmentation;
    std::shared_ptr<Murmuro::testing::ScriptedModel> fbank;
    std::shared_ptr<Murmuro::testing::ScriptedModel> embedding;
    std::shared_ptr<Murmuro::testing::ScriptedModel> pldaRho;

    static CostlessOfflineModels make();
};

} // namespace bench
