#pragma once

#include "Murmuro/streaming/EmbeddingWeights.h"
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Murmuro/streaming/Qwen3AsrModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Murmuro::testing {

// Small stand-ins for the Qwen3 model set with its feature contracts.
struct Qwen3TestModels {
    // The token ids the generated decoder picks from (none of them an end
    // id), each with a vocabulary text and an embedding row.
    static const std::vector<std::int32_t>& decoderTokens();
    // Texts of decoderTokens() and of a few more ids; "Ġ" is GPT-2's space.
    static Qwen3AsrModels::Vocabulary vocabulary();

    // Embedding row values of the shared file: the first four values of row
    // `id` are distinct small halves for every id it writes, the rest zero.
    static float embeddingValue(std::int64_t id, std::int64_t index);
    // A sparse file of `length` bytes with the header words and the rows of
    // the prompt's ids, the instruction ids of English and decoderTokens().
    static void writeEmbeddingFile(const std::filesystem::path& file,
        std::int64_t length = EmbeddingWeights::expectedFileSize, std::uint32_t vocabSize = 151936,
        std::uint32_t hiddenSize = 1024);
    // That file at its full size, written once per process; removed at exit.
    static const std::filesystem::path& sharedEmbeddingFile();
    // The shared file read once per process (about 311 MB).
    static std::shared_ptr<const EmbeddingWeights> sharedEmbeddingWeights();

    // "mel_input" [1, 128, 100] to "audio_features" [1, 13, 1024]: value k of
    // vector f is the mean of band k % 128 over frames 8f ... 8f + 7 (zero
    // past frame 99).
    static void writeEncoder(const std::filesystem::path& compiledModelFolder);
    // A stateful decoder with a key-value cache of two values per position:
    // the picked token depends on every cached position, the rotary inputs,
    // the hidden states and the mask, and comes back as a one-hot "logits"
    // [1, 1, 151936]. Its cache grows by the rows it is given; the mask must
    // be as wide as the cache then is.
    static void writeDecoder(const std::filesystem::path& compiledModelFolder);
    // Both, written once per process and loaded.
    static std::shared_ptr<const Platform::ml::Model> encoder();
    static std::shared_ptr<const Platform::ml::Model> decoder();

    // A set of the generated encoder, `decoder` and the shared embedding
    // table with vocabulary().
    static Qwen3AsrModels models(std::shared_ptr<const Platform::ml::Model> decoder);

    // A mel matrix of 128 bands and `frames` frames; band b of frame t is
    // (b + 1) / 128 + t / 1000.
    static std::vector<std::vector<float>> mel(std::int64_t frames);
};

// A scripted stateful decoder answering one-hot logits of the given tokens in
// turn, the last one again once they run out, and recording each call.
class Qwen3TokenScript {
public:
    struct Call {
        // Rows of "hidden_states".
        std::int64_t length = 0;
        std::vector<std::int64_t> maskShape;
        std::vector<float> mask;
        // Value 0 and 64 of the first "position_cos" row, value 1 of the
        // first "position_sin" row.
        std::vector<float> rotary;
        // The first four values of every hidden row.
        std::vector<std::vector<float>> hidden;
        // Predictions this state had seen before.
        int callInState = 0;
    };

    // With `tiedAbove`, every answer also scores the token's index plus
    // `tiedAbove` as high as the token.
    explicit Qwen3TokenScript(std::vector<std::int32_t> tokens, std::int32_t tiedAbove = 0);

    std::shared_ptr<ScriptedModel> model();
    std::vector<Call> calls() const;

private:
    Platform::ml::FeatureMap answer(const Platform::ml::FeatureProvider& input, ScriptedModel::State& state);

    mutable std::mutex mutex_;
    std::vector<std::int32_t> tokens_;
    std::int32_t tiedAbove_;
    std::vector<Call> calls_;
};

// The Qwen3AsrError `action` throws; fails the test when it throws none.
Qwen3AsrError qwen3ErrorOf(const std::function<void()>& action);

// The index of the largest of the first 151,936 logits.
std::int32_t qwen3HotToken(const Platform::ml::MultiArray& logits);

} // namespace Murmuro::testing
