#pragma once

#include "Murmuro/pockettts/PocketTtsAudioFrame.h"
#include "Murmuro/pockettts/PocketTtsAudioStream.h"
#include "Murmuro/pockettts/PocketTtsConstantsBundle.h"
#include "Murmuro/pockettts/PocketTtsSynthesisContext.h"
#include "Murmuro/pockettts/PocketTtsSynthesisResult.h"
#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Murmuro/pockettts/RandomNumberGenerator.h"
#include "Murmuro/pockettts/SentencePieceTokenizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Murmuro {

// PocketTTS synthesis. Text is cut into chunks of at most a token budget,
// preferring sentence ends, then clause punctuation, then spaces, and each
// chunk is normalised just before it is generated. Texts are UTF-8 and are
// walked as user-perceived characters.
//
// The model steps (PocketTtsSynthesizerSteps.cpp, ...Flow.cpp, ...Mimi.cpp)
// keep no state: the caller owns the key/value cache and the Mimi state and
// hands them in. One synthesis calls them strictly one after another; two
// syntheses may run at once, each with its own state. State outputs go back
// into the next prediction as the handles the model returned, never copied.
// Every failure of their own is PocketTTSError::processingFailed; model,
// file and JSON errors pass through.
//
// Synthesis (PocketTtsSynthesizerBatch.cpp, ...Streaming.cpp) reads its
// models, constants and voices from the model store bound in Context on the
// calling thread, and fails with processingFailed("PocketTtsSynthesizer
// requires a model store context.") without one. Per text chunk a fresh
// key/value cache takes the voice prompt and the chunk's tokens; frames are
// then made until end of speech plus a short tail, the chunk's budget, or
// the cache's last position. The Mimi state and the seeded noise generator
// run on across chunks, so a seed reproduces the whole call.
class PocketTtsSynthesizer {
public:
    using Model = Platform::ml::Model;
    using MultiArray = Platform::ml::MultiArray;
    using Context = PocketTtsSynthesisContext;
    using SynthesisResult = PocketTtsSynthesisResult;
    using AudioFrame = PocketTtsAudioFrame;
    using TokenId = SentencePieceTokenizer::TokenId;

    // The whole text as one WAV and its samples, de-essed when `deEss` is set.
    // No seed draws a fresh one. Errors: PocketTTSError (processingFailed
    // without a bound store, modelNotFound for an item the store has not
    // loaded), the store's voice errors, the model steps' errors and
    // CancellationError; any failure loses the whole call.
    static SynthesisResult synthesize(const std::string& text, const std::string& voice, float temperature,
        std::optional<std::uint64_t> seed, bool deEss, const Platform::CancellationToken& cancellation = {});
    static SynthesisResult synthesize(const std::string& text, const PocketTtsVoiceData& voiceData, float temperature,
        std::optional<std::uint64_t> seed, bool deEss, const Platform::CancellationToken& cancellation = {});

    // The same frames as batch synthesis without de-essing, handed out one at
    // a time as they are made. All set-up happens here, and its failures are
    // thrown here, before any stream exists; generation failures end the
    // stream with their error. `frameIndex` restarts with every chunk.
    static PocketTtsAudioStream synthesizeStreaming(
        const std::string& text, const std::string& voice, float temperature, std::optional<std::uint64_t> seed);
    static PocketTtsAudioStream synthesizeStreaming(const std::string& text, const PocketTtsVoiceData& voiceData,
        float temperature, std::optional<std::uint64_t> seed);

    // [32] tensor of the first 32 values (at least 32).
    static MultiArray createBosEmbedding(const std::vector<float>& bosEmbedding);
    // [1, 1, 32] of quiet NaNs: the sequence of a chunk's first step.
    static MultiArray createNaNSequence();
    // [1, 1, 32] of the latent's first 32 values.
    static MultiArray createSequenceFromLatent(const std::vector<float>& latent);
    // The table row (1,024 values) of every token; an id outside 0 ... 4000
    // is logged and held to the nearer end.
    static std::vector<std::vector<float>> embedTokens(
        const std::vector<TokenId>& tokens, const PocketTtsConstantsBundle& constants);
    // Two seconds plus one per word at 12.5 frames a second, words being the
    // non-empty pieces between U+0020 spaces.
    static int estimateMaxFrames(std::string_view text);

    // The transformer's key/value cache, shared by cond_step (which fills it)
    // and flowlm_step (which continues it). Entry i of each list belongs to
    // layer i; the steps replace entries with the model's outputs. While one
    // model's steps follow one another, that model's state holds the caches
    // (see ModelState::carry): they stay where the model runs instead of
    // being handed out and back at every step, and cross only when the
    // other model takes them over (takeHeldCaches).
    struct KVCacheState {
        // Six [2, 1, 512, 16, 64] float32 caches: key/value, batch,
        // position, 16 heads of 64 channels. While `holder` holds them, the
        // ones it started from.
        std::vector<Platform::ml::FeatureValue> caches;
        // Six [1] positions.
        std::vector<Platform::ml::FeatureValue> positions;
        // The state of the model whose steps hold the caches now, if any.
        std::shared_ptr<Platform::ml::ModelState> holder;
        const Model* heldBy = nullptr;
    };

    // The Mimi decoder's streaming state by the decoder's input names. It
    // lives for a whole synthesis, across text chunks.
    struct MimiState {
        Platform::ml::FeatureMap tensors;
    };

    struct FlowLMStepOutput {
        // The output "input" as the model gave it (at least 1,024 values).
        MultiArray transformerOut;
        float eosLogit = 0.0f;
    };

    // The models name their outputs after graph nodes; layer 5's cache has
    // no number.
    struct CondStepKeys {
        static const std::array<std::string, 6> cacheKeys;
        static const std::array<std::string, 6> positionKeys;
    };
    struct FlowLMStepKeys {
        static const std::array<std::string, 6> cacheKeys;
        static const std::array<std::string, 6> positionKeys;
    };
    // (state input, output) pairs: after each mimi_decoder call the output
    // becomes the new value of the state input.
    static const std::array<std::pair<std::string, std::string>, 26> mimiStateMapping;

    // Category "PocketTtsSynthesizer".
    static const AppLogger& logger();

    // Six zeroed caches and six positions holding 0.
    static KVCacheState emptyKVCacheState();

    // Takes the caches out of the model state that holds them into
    // `caches`, which the state then no longer holds. Nothing when none
    // does. Model errors.
    static void takeHeldCaches(KVCacheState& state);

    // Feeds one [1, 1, 1024] conditioning token through cond_step and takes
    // its cache and position outputs. On a failure the layers before the
    // missing output are already replaced; the caller drops the state.
    static void runCondStep(const MultiArray& conditioning, KVCacheState& state, const Model& model,
        const Platform::CancellationToken& cancellation = {});

    // Layer 0's position truncated to an integer (NaN counts as 0).
    static long long cachePosition(const KVCacheState& state);

    // A fresh cache conditioned on the voice prompt's frames, then on the text
    // embeddings (1,024 values each), one cond_step call per frame or token;
    // its caches are taken out of cond_step's state at the end.
    static KVCacheState prefillKVCache(const PocketTtsVoiceData& voiceData,
        const std::vector<std::vector<float>>& textEmbeddings, const Model& model,
        const Platform::CancellationToken& cancellation = {});

    // One frame of the flow language model; advances `state`. `sequence` is
    // [1, 1, 32], `bosEmb` [32].
    static FlowLMStepOutput runFlowLMStep(const MultiArray& sequence, const MultiArray& bosEmb, KVCacheState& state,
        const Model& model, const Platform::CancellationToken& cancellation = {});

    // The frame's 32-value latent: Gaussian noise scaled by √temperature
    // (64 bounded draws from `rng`), integrated by `numSteps` Euler steps of
    // the flow decoder's velocity from t = 0 to t = 1.
    static std::vector<float> flowDecode(const MultiArray& transformerOut, int numSteps, float temperature,
        const Model& model, RandomNumberGenerator& rng, const Platform::CancellationToken& cancellation = {});

    // The decoder's initial state from `repositoryFolder`/constants_bin
    // ("manifest.json" and "mimi_init_state/<name>.bin"). A tensor's declared
    // shape and bytes must agree with each other and with its file (one
    // declared without data holds at most 2^24 values) before anything is
    // allocated; otherwise processingFailed.
    static MimiState loadMimiInitialState(const std::filesystem::path& repositoryFolder);

    // The frame's 1,920 samples from the first 32 values of `latent`;
    // replaces the 26 mapped state tensors. A missing audio output leaves the
    // state as it was.
    static std::vector<float> runMimiDecoder(const std::vector<float>& latent, MimiState& state, const Model& model,
        const Platform::CancellationToken& cancellation = {});

    struct NormalizedText {
        std::string text;
        // Frames the generator keeps after it first detects end of speech in
        // this chunk (before the fixed extra frames).
        int framesAfterEos = 0;

        bool operator==(const NormalizedText&) const = default;
    };

    // White space collapsed to single spaces, trailing ",;:" dropped, the
    // first letter capitalised and a final full stop added; a text of fewer
    // than five words is padded in front with eight spaces and keeps more
    // frames after end of speech.
    static NormalizedText normalizeText(std::string_view text);

    // The trimmed text cut into chunks of at most `maxTokens` tokens (as
    // `tokenizer` counts them). Never empty: a blank text gives one empty
    // chunk. A single word over the budget stays whole, in a chunk of its own.
    static std::vector<std::string> chunkText(
        std::string_view text, const SentencePieceTokenizer& tokenizer, int maxTokens);

private:
    // A [1, 1, dim] tensor of values offset ..< offset + dim.
    static MultiArray createConditioningToken(const std::vector<float>& values, std::size_t offset, std::size_t dim);
    // A [1, dim] tensor of the first `dim` values of `tensor`.
    static MultiArray reshapeToFlat(const MultiArray& tensor, std::size_t dim);
    static std::vector<float> runFlowDecoderStep(const MultiArray& transformerOut, const std::vector<float>& latent,
        float s, float t, const Model& model, const Platform::CancellationToken& cancellation);
    static std::vector<float> flowNoise(float temperature, RandomNumberGenerator& rng);
    // The first `count` values as floats, float16 converted element by
    // element. Fails when the output `outputName` holds fewer.
    static std::vector<float> readFloatArray(
        const MultiArray& tensor, std::size_t count, const std::string& outputName);

    static std::vector<std::string> splitSentences(std::string_view text);
    static std::vector<std::string> splitAtClauseBoundaries(std::string_view text);
    static std::vector<std::string> splitOversizedSentence(
        const std::string& sentence, const SentencePieceTokenizer& tokenizer, int maxTokens);
    static std::vector<std::string> splitAtWordBoundaries(
        const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens);
};

} // namespace Murmuro
