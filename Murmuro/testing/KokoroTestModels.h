#pragma once

#include "Murmuro/kokoro/TtsModels.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Tiny TorchScript stand-ins for the Kokoro synthesis models, written as
// compiled model folders with the model's feature names, declared shapes and
// types: "input_ids" and "attention_mask" int32 [1, T], "ref_s" float32
// [1, D], "random_phases" float32 [1, 9] in; "audio" float32 [1, 600 T] and
// "audio_length_samples" (600 × the unmasked tokens) out.
//
// The speaking model renders each unmasked token as 600 samples of a sine of
// (id + 1) × 50 Hz, masked positions as silence, so tests can predict every
// sample (expectedAudio). The boundary id 0 sounds at amplitude 1 and every
// other id at the mean of "ref_s": the voice stays audible after peak
// normalisation as long as its level is below 1. It refuses
// inputs the engine must never send: "random_phases" other than nine zeros,
// a style vector of another width, a non-zero id under a zero mask.
class KokoroTestModels {
public:
    static constexpr int samplesPerToken = 600;
    static constexpr int sampleRate = 24000;

    enum class Behaviour {
        speaking,
        // Speaks, but gives no "audio_length_samples": the padding's
        // silence stays in "audio".
        speakingWithoutLength,
        // Every prediction fails.
        failing,
        // Answers only "unrelated" and "other".
        withoutAudio,
        // "audio" all zeros (with the length).
        silent,
    };

    struct Options {
        Behaviour behaviour = Behaviour::speaking;
        // The declared "input_ids" and "attention_mask" length; the model
        // itself takes any length.
        std::int64_t tokenCount = 124;
        // Declares "input_ids" as [1, -1] (any length) instead.
        bool dynamicTokenCount = false;
        std::int64_t styleWidth = 256;
    };

    KokoroTestModels() = delete;

    static void write(const std::filesystem::path& modelFolder, const Options& options);
    static std::shared_ptr<const Platform::ml::Model> load(
        const std::filesystem::path& modelFolder, const Options& options);

    // Both variants written below `kokoroFolder` under their package names
    // and loaded: the 5-second one with `shortTokens`, the 15-second one with
    // `longTokens`.
    static TtsModels bothVariants(const std::filesystem::path& kokoroFolder, std::int64_t shortTokens = 124,
        std::int64_t longTokens = 249, std::int64_t styleWidth = 256, Behaviour behaviour = Behaviour::speaking);

    // What the speaking model says for these unmasked ids with a voice of
    // this level.
    static std::vector<float> expectedAudio(const std::vector<std::int32_t>& ids, float amplitude);

    // ---- The synthesis cache files ("<root>/Models/kokoro") ----

    // "vocab_index.json" with the symbols' ids.
    static void writeVocabulary(
        const std::filesystem::path& kokoroFolder, const std::map<std::string, std::int32_t>& vocabulary);
    // "us_lexicon_cache.json"; every word is also a case-sensitive entry, so
    // the lexicon loads once.
    static void writeLexicon(const std::filesystem::path& kokoroFolder,
        const std::map<std::string, std::vector<std::string>>& lowerCaseWords);
    // "voices/<voice>.json": `width` copies of `level`, so the speaking
    // model's amplitude is `level`.
    static void writeVoice(
        const std::filesystem::path& kokoroFolder, const std::string& voice, float level, std::int64_t width = 256);
};

} // namespace Murmuro::testing
