#pragma once

#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Murmuro::testing {

// Small TorchScript stand-ins for the online diarizer's model pair, with the
// real models' feature contracts, and synthetic voices they tell apart.
//
// The segmentation model reads "audio" [1, 1, 160000] and returns
// "segments" [1, 589, 7]: frame f covers samples [270 f, 270 f + 270); a
// quiet frame is class 0 (nobody), a low zero-crossing rate class 1 (local
// speaker 0), a high one class 2 (local speaker 1).
//
// The embedding model reads "waveform" [3, 160000] and "mask" [3, F] and
// returns "embedding" [3, 256]: per row, the mask-weighted shares of low-
// and high-pitch frames in its first two values, scaled to unit length, so
// a low voice comes out as (1, 0, 0, ...) and a high one as (0, 1, 0, ...).
struct DiarizerTestModels {
    static constexpr std::int64_t frames = 589;
    static constexpr double lowVoiceHz = 200.0;
    static constexpr double highVoiceHz = 1200.0;

    // Both compiled model folders, with their input and output descriptions,
    // under their file names in `repositoryFolder`.
    static void write(const std::filesystem::path& repositoryFolder);
    static void writeSegmentationModel(const std::filesystem::path& compiledModelFolder);
    static void writeEmbeddingModel(const std::filesystem::path& compiledModelFolder);

    // A sine of amplitude 0.5 at 16 kHz.
    static std::vector<float> voice(double frequencyHz, double seconds);

    // `seconds` of 16 kHz audio: `leadSeconds` of silence, then the low and
    // the high voice taking turns of `turnSeconds`, the low one first.
    static std::vector<float> alternatingVoices(double seconds, double turnSeconds, double leadSeconds);

    // Segmentation logits [1, classes.size(), 7]: 1 for each frame's class,
    // 0 elsewhere.
    static Platform::ml::MultiArray powersetLogits(const std::vector<int>& classes);

    // A [3, 256] embedding output whose row 0 is `row` (zero-padded or cut
    // to 256 values).
    static Platform::ml::MultiArray embeddingOutput(const std::vector<float>& row);
};

} // namespace Murmuro::testing
