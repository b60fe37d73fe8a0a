#pragma once

#include "Murmuro/streaming/VadError.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Stand-ins for the Silero model with its feature contract: "audio_input"
// [1, 4160] (64 context samples, then the chunk), "hidden_state" and
// "cell_state" [1, 128] in; "vad_output", "new_hidden_state" and
// "new_cell_state" out.
//
// The TorchScript model answers sigmoid(ln(mean square of the chunk) +
// ln 10^4), so a chunk of amplitude 0.01 is at 0.5 and silence near 0; its
// new hidden state is the old one plus 1 (it counts calls); its new cell
// state is the old one with element 0 replaced by the sum of the 64
// context values.
struct VadTestModels {
    enum class ProbabilityOutput {
        named, // "vad_output"
        suffixed, // "VAD_Output_0"
        missing,
    };

    static void write(const std::filesystem::path& compiledModelFolder,
        ProbabilityOutput output = ProbabilityOutput::named, std::int64_t stateOutputLength = 128);
    // Written once per process into a temporary folder and loaded.
    static std::shared_ptr<const Platform::ml::Model> load(
        ProbabilityOutput output = ProbabilityOutput::named, std::int64_t stateOutputLength = 128);

    // `count` samples alternating +amplitude and -amplitude: mean square
    // amplitude^2.
    static std::vector<float> tone(float amplitude, std::size_t count);
    // The TorchScript model's probability for a chunk of tone(amplitude).
    static float probabilityOfTone(float amplitude);
};

// A scripted model answering the given probabilities in turn (the last one
// again once they run out) with 128-value states, recording every
// "audio_input" and "hidden_state" it is given.
class ProbabilityScript {
public:
    explicit ProbabilityScript(std::vector<float> probabilities);

    std::shared_ptr<ScriptedModel> model();
    std::vector<std::vector<float>> audioInputs() const;
    std::vector<std::vector<float>> hiddenInputs() const;
    // The storage address of each "audio_input" array it was given.
    std::vector<const void*> audioInputAddresses() const;

private:
    Platform::ml::FeatureMap answer(const Platform::ml::FeatureProvider& input);

    mutable std::mutex mutex_;
    std::vector<float> probabilities_;
    std::size_t calls_ = 0;
    std::vector<std::vector<float>> audioInputs_;
    std::vector<std::vector<float>> hiddenInputs_;
    std::vector<const void*> audioInputAddresses_;
};

// Every value of an input or output array, in logical order.
std::vector<float> valuesOf(const Platform::ml::MultiArray& array);

// The VadError `action` throws; fails the test when it throws none.
VadError vadErrorOf(const std::function<void()>& action);

} // namespace Murmuro::testing
