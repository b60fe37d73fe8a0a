#pragma once

#include "Murmuro/streaming/Qwen3AsrConfig.h"
#include "Murmuro/streaming/Qwen3AsrModels.h"
#include "Murmuro/streaming/Qwen3RoPE.h"
#include "Murmuro/streaming/WhisperMelFrontEnd.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/ModelConfiguration.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// Multilingual speech to text with the Qwen3 model set: Whisper-style log-mel
// features, the audio encoder on one-second windows, a prompt with one
// placeholder per audio vector (replaced by that vector), one prefill
// prediction of the stateful decoder, then greedy decoding one token per
// prediction against the key-value cache in a fresh model state, and
// byte-level BPE decoding of what it wrote.
//
// Calls block their caller and may come from any thread; whole
// transcriptions run one at a time (a call mutex guards nothing but that
// order). A cancelled token ends a transcription with CancellationError
// before its next prediction. Nothing of a transcription outlives it.
class Qwen3AsrManager {
public:
    // No models: every transcription fails until loadModels succeeds.
    Qwen3AsrManager();
    // A manager over a model set already loaded.
    explicit Qwen3AsrManager(Qwen3AsrModels models);

    Qwen3AsrManager(const Qwen3AsrManager&) = delete;
    Qwen3AsrManager& operator=(const Qwen3AsrManager&) = delete;

    // Loads the set in `directory` (Qwen3AsrModels::load) and replaces the
    // current one; on failure the error propagates and the current set stays.
    void loadModels(const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits);

    // The transcript of 16 kHz mono samples. `language` is a raw value or an
    // English name (Qwen3AsrConfig::from); one that names no language is
    // logged as an error and the model detects the language itself, as with
    // none. At most min(512 − prompt length, maxNewTokens) tokens are
    // generated. Throws Qwen3AsrError::generationFailed for audio under 160
    // samples ("Audio too short to extract mel spectrogram"), without models
    // ("Models not loaded") and for a prompt that leaves the cache no room;
    // encoderFailed and decoderFailed for a model without its output; the
    // runtime's errors unchanged; CancellationError.
    std::string transcribe(std::span<const float> audioSamples, const std::optional<std::string>& language,
        std::int64_t maxNewTokens, const Platform::CancellationToken& token = {});
    std::string transcribe(std::span<const float> audioSamples, std::optional<Qwen3AsrConfig::Language> language,
        std::int64_t maxNewTokens, const Platform::CancellationToken& token = {});
    // No language: transcribe(samples, std::nullopt, n) names neither form.
    std::string transcribe(std::span<const float> audioSamples, std::nullopt_t, std::int64_t maxNewTokens,
        const Platform::CancellationToken& token = {});
    // The same from a log-mel matrix: at least 128 rows (bands) of frames,
    // the first row's length being the frame count.
    std::string transcribe(const std::vector<std::vector<float>>& melSpectrogram,
        const std::optional<std::string>& language, std::int64_t maxNewTokens,
        const Platform::CancellationToken& token = {});

    // The decoder's prompt: a system turn with the language's instruction
    // (none without a language), a user turn with `numAudioFrames` audio
    // placeholders, and an open assistant turn. 15 + numAudioFrames ids
    // without a language.
    static std::vector<std::int32_t> buildPromptTokens(
        std::int64_t numAudioFrames, std::optional<Qwen3AsrConfig::Language> language);

    // The text of generated tokens: those after the first 151704 (all when
    // there is none), their vocabulary texts joined and mapped back to bytes
    // through the GPT-2 byte table; when the bytes are not UTF-8, the joined
    // texts without their non-ASCII characters. Trimmed of white space and
    // line breaks.
    static std::string decodeTokens(std::span<const std::int32_t> tokens, const Qwen3AsrModels::Vocabulary& vocabulary);

private:
    using Rows = std::vector<std::vector<float>>;

    std::shared_ptr<const Qwen3AsrModels> currentModels() const;
    // A transcription under the call mutex.
    std::string transcribeMel(const Rows& melSpectrogram, const std::optional<std::string>& language,
        std::int64_t maxNewTokens, const Platform::CancellationToken& token) const;

    Rows encodeAudio(
        const Rows& melSpectrogram, const Qwen3AsrModels& models, const Platform::CancellationToken& token) const;
    static Platform::ml::MultiArray createMelInput(
        const Rows& melSpectrogram, std::int64_t offset, std::int64_t windowSize, std::int64_t padTo);
    static Rows embedAndMerge(
        std::span<const std::int32_t> promptTokens, const Rows& audioFeatures, const Qwen3AsrModels& models);
    static Platform::ml::MultiArray createBatchedHiddenArray(const Rows& embeddings, std::int64_t seqLen);
    static Platform::ml::MultiArray createBatchedPositionArray(std::span<const float> values, std::int64_t seqLen);
    static Platform::ml::MultiArray createPrefillMask(std::int64_t seqLen);
    static Platform::ml::MultiArray createDecodeMask(std::int64_t endStep);
    std::vector<std::int32_t> generate(const Rows& initialEmbeddings, std::int64_t promptLength,
        std::int64_t maxNewTokens, const Qwen3AsrModels& models, const Platform::CancellationToken& token) const;

    mutable std::mutex modelsMutex_;
    std::shared_ptr<const Qwen3AsrModels> models_;
    // Serialises transcriptions (and so the use of the mel extractor).
    std::mutex callMutex_;
    const Qwen3RoPE rope;
    const WhisperMelSpectrogram melExtractor;
};

} // namespace Murmuro
