#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Small TorchScript stand-ins for the offline diarizer's four models, with
// the real models' feature names and descriptions. They tell the synthetic
// voices of DiarizerTestModels apart (a low and a high sine at 16 kHz):
//
// - Segmentation: "audio" [B, 1, 160000] -> "segments" [B, 589, 8]. Frame f
//   covers samples [270 f, 270 f + 270): a quiet frame scores class 0
//   (nobody), a low zero-crossing rate class 1 (local speaker 0), a high
//   one class 2 (local speaker 1); the winner scores 10, the rest 0.
// - FBank: "audio" [1, 1, 160000] -> "fbank_features" [1, 589, 2], each
//   frame's energy and zero-crossing rate.
// - Embedding: "fbank_features" and "weights" [1, 589] -> "embedding"
//   [1, 256]: the weighted shares of low- and high-pitch frames in values 0
//   and 1, zeros after them.
// - PldaRho: "embeddings" [B, 256] -> "rho" [B, 128], (2 e[j] - e[128 + j])
//   times a scale. With psi of ones, the two voices' rho lie about 2.8
//   apart at scale 1, close enough for VBx to merge them; a whole pipeline
//   needs them further apart.
struct OfflineDiarizerTestModels {
    static constexpr std::int64_t frames = 589;

    // The four compiled model folders under their file names in
    // `repositoryFolder`, and "plda-parameters.json" holding 128 psi values
    // of 1.0 beside them.
    static void write(const std::filesystem::path& repositoryFolder, double rhoScale = 1.0);
    static void writeSegmentationModel(const std::filesystem::path& compiledModelFolder);
    static void writeFbankModel(const std::filesystem::path& compiledModelFolder);
    static void writeEmbeddingModel(const std::filesystem::path& compiledModelFolder);
    static void writePldaRhoModel(const std::filesystem::path& compiledModelFolder, double scale = 1.0);

    // A PLDA parameters file whose tensors.psi.data_base64 is `base64`.
    static void writePldaParameters(const std::filesystem::path& file, const std::string& base64);

    // Standard padded Base64 of the floats' little-endian bytes.
    static std::string base64Floats(const std::vector<float>& values);
};

} // namespace Murmuro::testing
