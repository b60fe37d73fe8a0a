#pragma once

#include "Murmuro/vocabulary/CtcModels.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Tiny CTC model pairs whose log-probabilities can be read off the audio
// ("level coded"), written as TorchScript with the spotter's feature names:
// - front end: "audio" (rank 1 or 2, Float16 or Float32, declared in its
//   description) and "audio_length" in; "melspectrogram_features" out, the
//   mean level of each of the window's 120 frames of 2,000 samples, shaped
//   [1, 1, 120] or [1, 1, 120, 1]; "mel_length" [1] = 120 when asked for;
// - encoder: "melspectrogram_features", "mel_length", "input_1" in; the CTC
//   head under "ctc_head_raw_output" or "ctc_head_output", [1, T, V] or
//   [1, V, 1, T], T = 120 and V = 29 (28 tokens and the blank, 28). Each
//   frame's level picks a lookup row: level 0 peaks the blank, level
//   (id + 1) / 100 peaks token `id` (logit 30, all others 0, so an absent token scores about -30).
//
// Audio whose frame `t` holds levelOf(id) therefore spells token `id` at
// frame t. The frame-index encoder ignores its input and gives row t the
// logits [0, -1000 - t, -10000, ...], which log-softmax leaves exactly as
// they are, so stitched and trimmed frames can be checked exactly.
class CtcTestModels {
public:
    static constexpr std::int64_t windowSamples = 240000;
    static constexpr std::int64_t frameSamples = 2000;
    static constexpr std::int64_t framesPerWindow = windowSamples / frameSamples;
    static constexpr int blankId = 28;
    static constexpr int classes = 29;
    // Seconds per frame of a full window.
    static constexpr double frameDuration = 0.125;

    struct Variant {
        bool audioRank2 = false;
        bool audioFloat16 = false;
        bool melLengthOutput = true;
        bool melRank4 = false;
        bool rawHeadName = true;
        bool channelsFirst = false;
        bool frameIndexEncoder = false;

        // Names the variant in test output.
        std::string description() const;
        // The switches each model of the pair takes, named: variants whose
        // front ends (or encoders) share a name write the same model.
        std::string frontEndDescription() const;
        std::string encoderDescription() const;
    };

    struct PlantedToken {
        std::int64_t frame = 0;
        int tokenId = 0;
    };

    CtcTestModels() = delete;

    // Every combination of the shape and type switches, level encoder.
    static std::vector<Variant> allVariants();

    static float levelOf(int tokenId);
    // `sampleCount` samples of silence with each token's level across its
    // frame's 2,000 samples (frames counted from sample 0).
    static std::vector<float> levelCodedAudio(std::int64_t sampleCount, const std::vector<PlantedToken>& tokens);

    // Ids 0 "<unk>", 1 "▁", 2 to 27 "a" to "z".
    static std::map<int, std::string> vocabulary();
    // The token ids of a lower-case ASCII word as the tokenizer below gives
    // them: "▁" then one id per letter.
    static std::vector<int> idsOf(const std::string& word);

    // Writes "MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc",
    // "vocab.json", "tokenizer.json" and "tokenizer_config.json" into
    // `folder`.
    static void write(const std::filesystem::path& folder, const Variant& variant);
    // Each model of the pair alone, where `write` puts it in `folder`.
    static void writeFrontEnd(const std::filesystem::path& folder, const Variant& variant);
    static void writeEncoder(const std::filesystem::path& folder, const Variant& variant);
    // The first variant: rank-1 Float32 audio, "mel_length", rank-3 mel,
    // "ctc_head_raw_output" [1, T, V].
    static void write(const std::filesystem::path& folder);
    // Writes them and loads them directly.
    static CtcModels load(const std::filesystem::path& folder, const Variant& variant);
};

} // namespace Murmuro::testing
