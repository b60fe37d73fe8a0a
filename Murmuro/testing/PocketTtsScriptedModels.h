#pragma once

#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Murmuro::testing {

// Scripted stand-ins for the four PocketTTS synthesis models that cost next
// to nothing: cond_step advances the positions by one (caches stay [1]
// arrays), flowlm_step too and answers the end-of-speech logit of a script,
// flow_decoder's velocity is zero (so a latent is its noise), and
// mimi_decoder's frame has sample i = latent[i % 32] and hands its state
// through. They record what they did; the scripts may run on any thread.
class PocketTtsScriptedModels {
public:
    // The logit at `step` of chunk `chunk`, both counted from 0. A chunk
    // starts at the first cond_step call after a flowlm_step call.
    using EosScript = std::function<float(int chunk, int step)>;

    struct Options {
        EosScript eosLogit = [](int, int) { return -10.0f; };
        // cond_step answers this position instead of advancing by one.
        std::optional<float> prefillPosition;
        // mimi_decoder fails on this frame, counted over all chunks.
        std::optional<int> failingFrame;
        // Runs before mimi_decoder answers a frame (counted over all chunks);
        // a test may hold generation there.
        std::function<void(int frame)> beforeFrame;
    };

    PocketTtsScriptedModels();
    explicit PocketTtsScriptedModels(Options options);
    // The scripts hold on to this object.
    PocketTtsScriptedModels(const PocketTtsScriptedModels&) = delete;
    PocketTtsScriptedModels& operator=(const PocketTtsScriptedModels&) = delete;

    // The four models, the constants and `repository` for a store.
    PocketTtsModelStore::Preloaded preloaded(
        const std::filesystem::path& repository, const PocketTtsConstantsBundle& constants) const;

    // Every frame mimi_decoder made, in order.
    std::vector<std::vector<float>> frames() const;
    // Every frame concatenated.
    std::vector<float> samples() const;
    int flowLMSteps() const;
    int predictionCount() const;

    std::shared_ptr<ScriptedModel> condStep;
    std::shared_ptr<ScriptedModel> flowlmStep;
    std::shared_ptr<ScriptedModel> flowDecoder;
    std::shared_ptr<ScriptedModel> mimiDecoder;

private:
    struct Record {
        std::mutex mutex;
        int chunk = -1;
        int step = 0;
        bool inPrefill = false;
        int flowLMSteps = 0;
        std::vector<std::vector<float>> frames;
    };

    Platform::ml::FeatureMap condStepOutputs(const Platform::ml::FeatureProvider& input) const;
    Platform::ml::FeatureMap flowLMStepOutputs(const Platform::ml::FeatureProvider& input) const;
    Platform::ml::FeatureMap mimiDecoderOutputs(const Platform::ml::FeatureProvider& input) const;

    Options options_;
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// A constants bundle in memory: a 32-value BOS of 0.5, an embedding table
// whose row r holds r + 0.25 throughout, and a tokenizer with one piece per
// printable ASCII character and "▁", so every character is one token.
PocketTtsConstantsBundle pocketTtsTestConstants();

// A repository folder for the scripted models: the Mimi initial state and
// one-frame voice prompts for `voices`.
void writePocketTtsScriptedRepository(
    const std::filesystem::path& repository, const std::vector<std::string>& voices = { "alba" });

} // namespace Murmuro::testing
