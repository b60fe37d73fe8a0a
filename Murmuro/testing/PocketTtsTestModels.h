#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Tiny TorchScript stand-ins for the PocketTTS models, written as compiled
// model folders with the models' feature names. Scripts cannot raise, so an
// input the engine must never send is refused by looking up a feature named
// after the complaint, which fails the prediction with that name.
class PocketTtsTestModels {
public:
    PocketTtsTestModels() = delete;

    // cond_step: passes the caches through and advances every position by 1;
    // cache0[0, 0, p, 0, 0] takes conditioning[0, 0, 0], p being position0
    // before the step, so the cache shows the order of the tokens. Refuses a
    // conditioning token that is not [1, 1, 1024].
    static void writeCondStep(const std::filesystem::path& modelFolder);

    // flowlm_step: passes the caches through and advances every position by
    // 1; "input" is [1, 1, 1024] of position0 and the EOS logit "var_2582"
    // is position0 − `eosPosition`, both before the step. Refuses a sequence
    // that is not [1, 1, 32] or a BOS embedding that is not [32].
    static void writeFlowLMStep(const std::filesystem::path& modelFolder, int eosPosition);

    // flow_decoder: the velocity (named "velocity") is target − latent, the
    // target being transformer_out[0, 0 ..< 32]. Refuses s or t that is not
    // [1, 1].
    static void writeFlowDecoder(const std::filesystem::path& modelFolder);

    // mimi_decoder: "var_821" [1, 1920] has sample i = latent[0, i % 32];
    // every mapped state output is its state input + 1, except the outputs
    // named in `withoutOutputs`, which it leaves out.
    static void writeMimiDecoder(
        const std::filesystem::path& modelFolder, const std::vector<std::string>& withoutOutputs = {});

    enum class Encoder {
        float32,
        float16,
        // Width 512 instead of 1,024.
        narrow,
        // Answers "other" instead of "conditioning".
        withoutConditioning,
    };

    // Mimi encoder: "conditioning" [1, N / 1920, width] holds the first
    // `width` samples of each 1,920-sample frame of "audio" [1, 1, N]. Refuses
    // an N that is not a multiple of 1,920.
    static void writeMimiEncoder(const std::filesystem::path& modelFolder, Encoder encoder = Encoder::float32);

    // The 22 Mimi state tensors that have no default, each [1, 2] holding
    // k and k + 0.5 for the tensor's place k in the mapping.
    static std::map<std::string, std::vector<float>> mimiStateValues();

    // constants_bin/manifest.json and mimi_init_state/<name>.bin below
    // `repositoryFolder` for these [1, 2] tensors.
    static void writeMimiInitialState(
        const std::filesystem::path& repositoryFolder, const std::map<std::string, std::vector<float>>& tensors);

    // A repository folder that loads: the four synthesis models (the EOS at
    // position 1,000), a sound constants_bin with a one-character tokenizer
    // and the Mimi initial state.
    static void writeRepository(const std::filesystem::path& repositoryFolder);
};

} // namespace Murmuro::testing
