/*
 * Builds the voice-activity test fixtures: a TorchScript model with the Silero feature contract,
 * and a scripted model that replays fixed probabilities while recording what it was given.
 * vadModelSource assembles the script text, probabilityName chooses the key the probability is
 * returned under, and write hands both, with the three input descriptions, to ScriptModelWriter.
 * load writes, loads on CPU only and deletes a temporary folder, caching one model per probability
 * variant and state length. tone and probabilityOfTone give matching audio and expected output.
 * ProbabilityScript::answer runs through the ScriptedModel lambda, under a mutex it shares with
 * the recording accessors.
 */
#include "Murmuro/streaming/tests/VadTestModels.h"

#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <utility>

namespace Murmuro::testing {

namespace {

using Platform::ml::FeatureDescription;

// An empty probabilityName leaves the probability out of the returned dict, which is how the
// "missing" variant is built. The state outputs are sliced to stateOutputLength columns: 64 gives
// [1, 64] states, and since slicing clamps, anything above 128 still gives 128.
std::string vadModelSource(const std::string& probabilityName, std::int64_t stateOutputLength)
{
    const std::string probability
        = probabilityName.empty() ? std::string() : "\"" + probabilityName + "\": probability.reshape([1, 1]), ";
    const std::string length = std::to_string(stateOutputLength);
    // The chunk starts after the 64 context samples. Energy 1e-4, a tone of amplitude 0.01, gives
    // sigmoid(ln 1e-4 + ln 1e4) = 0.5. Element 0 of the cell state is set to the sum of the
    // context samples, so tests can see which context was passed in.
    return R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio_input"].reshape([-1])
    chunk = audio[64:4160]
    energy = (chunk * chunk).mean()
    probability = torch.sigmoid(torch.log(energy + 1e-12) + 9.210340371976184)
    hidden = inputs["hidden_state"] + 1.0
    cell = inputs["cell_state"].clone()
    cell[0, 0] = audio[0:64].sum()
    return {)"
        + probability + "\"new_hidden_state\": hidden[:, 0:" + length + "], \"new_cell_state\": cell[:, 0:" + length
        + "]}\n";
}

// These strings also go into the temporary folder name in load, so each variant is written to its
// own folder.
std::string probabilityName(VadTestModels::ProbabilityOutput output)
{
    switch (output) {
    case VadTestModels::ProbabilityOutput::named:
        return "vad_output";
    case VadTestModels::ProbabilityOutput::suffixed:
        return "VAD_Output_0";
    case VadTestModels::ProbabilityOutput::missing:
        return "";
    }
    return "";
}

} // namespace

void VadTestModels::write(
    const std::filesystem::path& compiledModelFolder, ProbabilityOutput output, std::int64_t stateOutputLength)
{
    // Only inputs are described: 4160 = 64 context samples plus a 4096-sample chunk. The empty
    // braces pass no weights.
    Platform::ml::ScriptModelWriter::write(compiledModelFolder,
        vadModelSource(probabilityName(output), stateOutputLength), {},
        { FeatureDescription { .name = "audio_input", .shape = { 1, 4160 } },
            FeatureDescription { .name = "hidden_state", .shape = { 1, 128 } },
            FeatureDescription { .name = "cell_state", .shape = { 1, 128 } } });
}

std::shared_ptr<const Platform::ml::Model> VadTestModels::load(ProbabilityOutput output, std::int64_t stateOutputLength)
{
    // A function-local cache keyed by (output, length). The lock covers both the lookup and the
    // write and load, so concurrent tests never write the same folder twice.
    static std::mutex mutex;
    static std::map<std::pair<ProbabilityOutput, std::int64_t>, std::shared_ptr<const Platform::ml::Model>> loaded;
    const std::lock_guard lock(mutex);
    // operator[] inserts an empty pointer on the first lookup of a key; the check below then fills
    // it.
    auto& model = loaded[{ output, stateOutputLength }];
    if (!model) {
        // The process id keeps test processes running in parallel from sharing a folder.
        const auto folder = std::filesystem::temp_directory_path()
            / ("vad-test-model-" + std::to_string(::getpid()) + "-" + probabilityName(output) + "-"
                + std::to_string(stateOutputLength) + ".mlmodelc");
        write(folder, output, stateOutputLength);
        Platform::ml::ModelConfiguration configuration;
        configuration.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
        model = Platform::ml::Model::load(folder, configuration);
        // Later calls with the same key return the cached model and never touch the folder again.
        std::filesystem::remove_all(folder);
    }
    return model;
}

std::vector<float> VadTestModels::tone(float amplitude, std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = i % 2 == 0 ? amplitude : -amplitude;
    }
    return samples;
}

// This is sigmoid(ln(a²+1e-12) + ln 1e4) written as odds/(1+odds), with no logarithm. For a =
// 0.01, odds ≈ 1.0 and the result ≈ 0.5.
float VadTestModels::probabilityOfTone(float amplitude)
{
    const double energy = static_cast<double>(amplitude) * amplitude;
    const double odds = (energy + 1e-12) * 1e4;
    return static_cast<float>(odds / (1.0 + odds));
}

ProbabilityScript::ProbabilityScript(std::vector<float> probabilities)
    : probabilities_(std::move(probabilities))
{
}

// The lambda captures this, so the script must outlive every model it hands out.
std::shared_ptr<ScriptedModel> ProbabilityScript::model()
{
    return std::make_shared<ScriptedModel>(
        [this](const Platform::ml::FeatureProvider& input) { return answer(input); });
}

Platform::ml::FeatureMap ProbabilityScript::answer(const Platform::ml::FeatureProvider& input)
{
    const std::lock_guard lock(mutex_);
    // Both a copy of the values and the storage address are recorded, so tests can check what was
    // passed and whether the caller reused one buffer.
    const auto audio = input.featureValue("audio_input")->multiArrayValue();
    audioInputs_.push_back(valuesOf(audio));
    audioInputAddresses_.push_back(audio.dataPointer());
    hiddenInputs_.push_back(valuesOf(input.featureValue("hidden_state")->multiArrayValue()));
    // Once the list runs out the index stays at the last entry: with {0.1, 0.9} the third call
    // answers 0.9. An empty list answers 0.
    const float probability
        = probabilities_.empty() ? 0.0f : probabilities_[std::min(calls_, probabilities_.size() - 1)];
    // The counter rises before the hidden state is built, so the n-th call returns hidden state n,
    // and hiddenInputs shows whether each output was fed back.
    ++calls_;
    return Platform::ml::FeatureMap {
        { "vad_output", Platform::ml::FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 1 }, probability)) },
        { "new_hidden_state",
            Platform::ml::FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 128 }, double(calls_))) },
        { "new_cell_state", Platform::ml::FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 128 }, 0.5)) },
    };
}

std::vector<std::vector<float>> ProbabilityScript::audioInputs() const
{
    const std::lock_guard lock(mutex_);
    return audioInputs_;
}

std::vector<std::vector<float>> ProbabilityScript::hiddenInputs() const
{
    const std::lock_guard lock(mutex_);
    return hiddenInputs_;
}

std::vector<const void*> ProbabilityScript::audioInputAddresses() const
{
    const std::lock_guard lock(mutex_);
    return audioInputAddresses_;
}

std::vector<float> valuesOf(const Platform::ml::MultiArray& array)
{
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    for (std::int64_t i = 0; i < array.count(); ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    }
    return values;
}

// Exceptions that are not VadError propagate. When nothing is thrown, the test is marked failed
// and modelLoadingFailed is returned so the caller still gets a value.
VadError vadErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const VadError& error) {
        return error;
    }
    ADD_FAILURE() << "no VadError was thrown";
    return VadError::modelLoadingFailed();
}

} // namespace Murmuro::testing
