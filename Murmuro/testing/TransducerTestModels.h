#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Platform/ml/FeatureProvider.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Tiny transducer model sets whose transcript can be read off the audio
// ("level coded"). They honour the recogniser's feature names, shapes and
// types:
// - preprocessor: "audio_signal" float32 [1, n], "audio_length" int32 [1] in;
//   "mel" (the samples) and "mel_length" (the length) out;
// - encoder: "mel", "mel_length" in; "encoder" float32 [1, 1024, ceil(n / 1280)]
//   where every hidden element of frame t is the mean of samples
//   [1280 t, 1280 t + 1280), and "encoder_length" int32 [1] =
//   ceil(mel_length / 1280);
// - decoder: "targets", "target_length", "h_in", "c_in" in; "decoder"
//   float32 [1, 640, 1] filled with the label, "h_out" = h_in + 1 (so it
//   counts decoder steps) and "c_out" = c_in + label;
// - joint: "encoder_step" [1, 1024, 1] and "decoder_step" [1, 640, 1] in;
//   "token_id" int32 = round(frame mean × 10,000), or the set's blank where
//   the mean is 0, "token_prob" float32 = tokenProbability, "duration" int32
//   = class 1 (one frame on), each of shape [1, 1, 1].
//
// Audio that holds id / 10,000 across a whole frame therefore decodes to
// token `id` at that frame.
class TransducerTestModels {
public:
    static constexpr float tokenProbability = 0.9f;
    // Samples of one encoder frame.
    static constexpr int frameSamples = 1280;
    // Token ids the vocabulary names ("▁w<id>"); plant only these.
    static constexpr int firstTokenId = 1;
    static constexpr int lastTokenId = 999;

    struct PlantedToken {
        std::int64_t frame = 0; // encoder frame of the whole audio
        int tokenId = 0;
    };

    // Observers called with a prediction's inputs before it is answered; one
    // may throw to fail that prediction. Only the scripted sets call them.
    struct Hooks {
        std::function<void(const Platform::ml::FeatureProvider&)> preprocessor;
        std::function<void(const Platform::ml::FeatureProvider&)> encoder;
        std::function<void(const Platform::ml::FeatureProvider&)> decoder;
        std::function<void(const Platform::ml::FeatureProvider&)> joint;
    };

    TransducerTestModels() = delete;

    // The blank id of a release's vocabulary: 1024 for v2, 8192 for v3.
    static int blankId(AsrModelVersion version);

    // `sampleCount` samples of silence with each token's level across the
    // 1,280 samples of its frame.
    static std::vector<float> levelCodedAudio(std::int64_t sampleCount, const std::vector<PlantedToken>& tokens);

    // Writes the samples as a mono 32-bit float WAV file.
    static void writeWavFile(
        const std::filesystem::path& path, const std::vector<float>& samples, double sampleRate = 16000);

    // "▁w<id>" for every id from firstTokenId to lastTokenId.
    static std::map<int, std::string> vocabulary();

    // Writes the four compiled model folders ("Preprocessor.mlmodelc", ...)
    // under `folder` as TorchScript.
    static void writeTorchScript(const std::filesystem::path& folder, AsrModelVersion version = AsrModelVersion::v3);

    // Writes them as writeTorchScript does and loads them, with `vocabulary`
    // (the one above when none is given) as the set's vocabulary, so planted
    // ids can read as real words.
    static AsrModels torchScript(const std::filesystem::path& folder, AsrModelVersion version = AsrModelVersion::v3,
        std::optional<std::map<int, std::string>> vocabulary = std::nullopt);

    // The same behaviour as in-process scripted models, with observers.
    static AsrModels scripted(Hooks hooks = {}, AsrModelVersion version = AsrModelVersion::v3,
        std::optional<std::map<int, std::string>> vocabulary = std::nullopt);
};

} // namespace Murmuro::testing
