/*
 * Builds TorchScript source text for small PocketTTS test models and writes each one to a model
 * folder through ScriptModelWriter, using the feature and cache key names that
 * PocketTtsSynthesizer declares. Every generated forward takes one dictionary of named tensors and
 * returns one. An input of the wrong shape is caught by indexing that dictionary with a key that
 * states the complaint. That key is absent, so the lookup fails. writeRepository writes the four
 * synthesis models, then the constants folder, then the Mimi initial state. The initial state
 * comes from mimiStateValues, which numbers each state by its place in the synthesizer's mapping.
 */
#include "Murmuro/testing/PocketTtsTestModels.h"

#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace Murmuro::testing {

namespace {

using Platform::ml::ScriptModelWriter;
using Synthesizer = PocketTtsSynthesizer;

// Every source begins with this signature, and each body line is indented four spaces so that it
// falls under it.
const char* const forwardHeader = "def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n";

// Adds the quotes and does no escaping, so the text goes into the script exactly as given.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Lines that pass caches 1 to 5 through and advance every position by 1.
std::string cacheLines(const std::array<std::string, 6>& cacheKeys, const std::array<std::string, 6>& positionKeys)
{
    // Layer 0's cache is skipped because each caller writes its own cache0 output. Layer 2, for
    // example, adds `outputs[<cache key 2>] = inputs["cache2"]` and `outputs[<position key 2>] =
    // inputs["position2"] + 1.0`.
    std::string lines;
    for (std::size_t layer = 0; layer < 6; ++layer) {
        const std::string index = std::to_string(layer);
        if (layer > 0) {
            lines += "    outputs[" + quoted(cacheKeys[layer]) + "] = inputs[\"cache" + index + "\"]\n";
        }
        lines += "    outputs[" + quoted(positionKeys[layer]) + "] = inputs[\"position" + index + "\"] + 1.0\n";
    }
    return lines;
}

// p is position0 before the step. cache0 is cloned before the write so that the input tensor is
// left unchanged. Steps at positions 0, 1 and 2 put each step's conditioning[0, 0, 0] into
// cache0[0, 0, 0], [0, 0, 1] and [0, 0, 2] in turn.
std::string condStepSource()
{
    return std::string(forwardHeader) + R"(    conditioning = inputs["conditioning"]
    if conditioning.dim() != 3 or conditioning.size(0) != 1 or conditioning.size(1) != 1 or conditioning.size(2) != 1024:
        conditioning = inputs["refused: conditioning must have shape [1, 1, 1024]"]
    p = int(inputs["position0"][0].item())
    cache0 = inputs["cache0"].clone()
    cache0[0, 0, p, 0, 0] = conditioning[0, 0, 0]
    outputs: Dict[str, Tensor] = {)"
        + quoted(Synthesizer::CondStepKeys::cacheKeys[0]) + ": cache0}\n"
        + cacheLines(Synthesizer::CondStepKeys::cacheKeys, Synthesizer::CondStepKeys::positionKeys)
        + "    return outputs\n";
}

std::string flowLMStepSource(int eosPosition)
{
    return std::string(forwardHeader) + R"(    sequence = inputs["sequence"]
    if sequence.dim() != 3 or sequence.size(0) != 1 or sequence.size(1) != 1 or sequence.size(2) != 32:
        sequence = inputs["refused: sequence must have shape [1, 1, 32]"]
    bos = inputs["bos_emb"]
    if bos.dim() != 1 or bos.size(0) != 32:
        bos = inputs["refused: bos_emb must have shape [32]"]
    position = inputs["position0"]
    used = float(sequence.size(2) + bos.size(0)) * 0.0
    outputs: Dict[str, Tensor] = {}
    outputs["input"] = position.reshape([1, 1, 1]).expand([1, 1, 1024]).contiguous() + used
    outputs["var_2582"] = position - )"
        + std::to_string(eosPosition) + ".0\n" + "    outputs[" + quoted(Synthesizer::FlowLMStepKeys::cacheKeys[0])
        + "] = inputs[\"cache0\"]\n"
        + cacheLines(Synthesizer::FlowLMStepKeys::cacheKeys, Synthesizer::FlowLMStepKeys::positionKeys)
        + "    return outputs\n";
}

// The first 32 entries of transformer_out minus latent, so latent + velocity equals that target.
// The sum of s and t times zero adds nothing, but it keeps both inputs in the computation after
// their shape check.
const char* const flowDecoderBody = R"(    s = inputs["s"]
    t = inputs["t"]
    if s.dim() != 2 or s.size(0) != 1 or s.size(1) != 1 or t.dim() != 2 or t.size(0) != 1 or t.size(1) != 1:
        s = inputs["refused: s and t must have shape [1, 1]"]
    target = inputs["transformer_out"][:, 0:32]
    return {"velocity": target - inputs["latent"] + (s + t).sum() * 0.0}
)";

// latent.repeat([1, 60]) makes a 32-wide latent 1,920 wide. Each output listed in withoutOutputs
// is found by a linear search and left out of the source.
std::string mimiDecoderSource(const std::vector<std::string>& withoutOutputs)
{
    std::string source = std::string(forwardHeader) + R"(    latent = inputs["latent"]
    outputs: Dict[str, Tensor] = {"var_821": latent.repeat([1, 60])}
)";
    for (const auto& [state, output] : Synthesizer::mimiStateMapping) {
        if (std::find(withoutOutputs.begin(), withoutOutputs.end(), output) == withoutOutputs.end()) {
            source += "    outputs[" + quoted(output) + "] = inputs[" + quoted(state) + "] + 1.0\n";
        }
    }
    return source + "    return outputs\n";
}

// Each Encoder value changes exactly one thing: narrow sets the width, float16 sets the
// conversion, and withoutConditioning sets the output name. For N = 3840 there are 2 frames, and
// the output [1, 2, 1024] holds samples 0..1023 and 1920..2943.
std::string mimiEncoderSource(PocketTtsTestModels::Encoder encoder)
{
    const std::string width = encoder == PocketTtsTestModels::Encoder::narrow ? "512" : "1024";
    const std::string conversion = encoder == PocketTtsTestModels::Encoder::float16 ? ".half()" : "";
    const std::string name = encoder == PocketTtsTestModels::Encoder::withoutConditioning ? "other" : "conditioning";
    return std::string(forwardHeader) + R"(    audio = inputs["audio"]
    if audio.dim() != 3 or audio.size(0) != 1 or audio.size(1) != 1:
        audio = inputs["refused: audio must have shape [1, 1, N]"]
    n = audio.size(2)
    if n % 1920 != 0:
        audio = inputs["refused: audio must be whole frames of 1920 samples"]
    frames = audio.reshape([1, n // 1920, 1920])
    return {)"
        + quoted(name) + ": frames[:, :, 0:" + width + "].contiguous()" + conversion + "}\n";
}

// These four attention offsets are the states that mimiStateValues leaves out.
bool hasDefault(const std::string& state)
{
    static const std::set<std::string> offsets { "attn0_offset", "attn0_end_offset", "attn1_offset",
        "attn1_end_offset" };
    return offsets.contains(state);
}

} // namespace

void PocketTtsTestModels::writeCondStep(const std::filesystem::path& modelFolder)
{
    ScriptModelWriter::write(modelFolder, condStepSource());
}

void PocketTtsTestModels::writeFlowLMStep(const std::filesystem::path& modelFolder, int eosPosition)
{
    ScriptModelWriter::write(modelFolder, flowLMStepSource(eosPosition));
}

void PocketTtsTestModels::writeFlowDecoder(const std::filesystem::path& modelFolder)
{
    ScriptModelWriter::write(modelFolder, std::string(forwardHeader) + flowDecoderBody);
}

void PocketTtsTestModels::writeMimiDecoder(
    const std::filesystem::path& modelFolder, const std::vector<std::string>& withoutOutputs)
{
    ScriptModelWriter::write(modelFolder, mimiDecoderSource(withoutOutputs));
}

void PocketTtsTestModels::writeMimiEncoder(const std::filesystem::path& modelFolder, Encoder encoder)
{
    ScriptModelWriter::write(modelFolder, mimiEncoderSource(encoder));
}

std::map<std::string, std::vector<float>> PocketTtsTestModels::mimiStateValues()
{
    std::map<std::string, std::vector<float>> values;
    // `place` counts every mapping entry, including the skipped ones, so a state at place 3 gets
    // {3.0, 3.5} whatever is skipped before it.
    for (std::size_t place = 0; place < Synthesizer::mimiStateMapping.size(); ++place) {
        const std::string& state = Synthesizer::mimiStateMapping[place].first;
        if (!hasDefault(state)) {
            values[state] = { static_cast<float>(place), static_cast<float>(place) + 0.5f };
        }
    }
    return values;
}

void PocketTtsTestModels::writeMimiInitialState(
    const std::filesystem::path& repositoryFolder, const std::map<std::string, std::vector<float>>& tensors)
{
    // Tensors go under the constants_bin folder named by ModelNames, and the manifest is written
    // after all the .bin files.
    const auto folder = repositoryFolder / ModelNames::PocketTTS::constantsBinDir;
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [name, values] : tensors) {
        // The shape is [1, n] and the byte count is n * 4 for any length n, not only for two
        // values.
        entries[name] = { { "shape", { 1, values.size() } }, { "bytes", values.size() * sizeof(float) } };
        writeFloats(folder / "mimi_init_state" / (name + ".bin"), values);
    }
    // The manifest written here holds only the "mimi_init_state" key, with one entry per tensor.
    writeFile(folder / "manifest.json", nlohmann::json { { "mimi_init_state", entries } }.dump());
}

void PocketTtsTestModels::writeRepository(const std::filesystem::path& repositoryFolder)
{
    writeCondStep(repositoryFolder / ModelNames::PocketTTS::condStepFile);
    // The EOS logit "var_2582" crosses zero at position 1000.
    writeFlowLMStep(repositoryFolder / ModelNames::PocketTTS::flowlmStepFile, 1000);
    writeFlowDecoder(repositoryFolder / ModelNames::PocketTTS::flowDecoderFile);
    writeMimiDecoder(repositoryFolder / ModelNames::PocketTTS::mimiDecoderFile);
    writeConstantsFolder(repositoryFolder, characterModel("abc"));
    writeMimiInitialState(repositoryFolder, mimiStateValues());
}

} // namespace Murmuro::testing
