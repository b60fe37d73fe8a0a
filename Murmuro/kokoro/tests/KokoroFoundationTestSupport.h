#pragma once

#include "Murmuro/testing/ModelHubTest.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Helpers shared by the Kokoro foundation tests.
namespace KokoroFoundationTesting {

using Platform::ml::DataType;
using Platform::ml::FeatureDescription;

// A model that only describes its inputs; predicting with it fails.
class DescribedModel final : public Platform::ml::Model {
public:
    explicit DescribedModel(const std::vector<FeatureDescription>& inputs)
    {
        for (const FeatureDescription& input : inputs) {
            description_.inputDescriptionsByName[input.name] = input;
        }
    }

    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    const Platform::ml::ModelDescription& modelDescription() const override { return description_; }

    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider&,
        const Platform::ml::PredictionOptions&, const Platform::CancellationToken&) const override
    {
        throw std::runtime_error("DescribedModel cannot predict");
    }

private:
    Platform::ml::ModelConfiguration configuration_;
    Platform::ml::ModelDescription description_;
};

// A Kokoro-shaped description: "input_ids" and "attention_mask" [1, tokens],
// "ref_s" [1, width].
inline std::vector<FeatureDescription> kokoroInputs(std::int64_t tokens, std::int64_t width)
{
    return {
        { .name = "input_ids", .shape = { 1, tokens }, .dataType = DataType::int32 },
        { .name = "attention_mask", .shape = { 1, tokens }, .dataType = DataType::int32 },
        { .name = "ref_s", .shape = { 1, width }, .dataType = DataType::float32 },
    };
}

inline std::shared_ptr<const Platform::ml::Model> describedKokoroModel(std::int64_t tokens, std::int64_t width)
{
    return std::make_shared<DescribedModel>(kokoroInputs(tokens, width));
}

// A stand-in Kokoro package that fails its prediction (asking for an input
// named after the mismatch) unless it gets the
// warm-up inputs: zero ids and a full mask of `tokens`, a zero style row of
// `width` and, when it is handed them (a described model gets only what it
// declares), zero phases of `phases` elements.
inline void writeWarmUpCheckingPackage(const std::filesystem::path& package, std::int64_t tokens, std::int64_t width,
    std::int64_t phases, std::vector<FeatureDescription> inputs)
{
    std::string source = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    ids = inputs["input_ids"]
    mask = inputs["attention_mask"]
    style = inputs["ref_s"]
    if ids.size(0) != 1 or ids.size(1) != TOKENS or int(ids.abs().sum().item()) != 0:
        return {"audio": inputs["unexpected input_ids"]}
    if mask.size(1) != TOKENS or int(mask.sum().item()) != TOKENS:
        return {"audio": inputs["unexpected attention_mask"]}
    if style.size(1) != WIDTH or float(style.abs().sum().item()) != 0.0:
        return {"audio": inputs["unexpected ref_s"]}
    if "random_phases" in inputs:
        phases = inputs["random_phases"]
        if phases.numel() != PHASES or float(phases.abs().sum().item()) != 0.0:
            return {"audio": inputs["unexpected random_phases"]}
    return {"audio": torch.zeros([1, 600])}
)";
    const auto replace = [&](const std::string& name, std::int64_t value) {
        for (std::size_t at = source.find(name); at != std::string::npos; at = source.find(name)) {
            source.replace(at, name.size(), std::to_string(value));
        }
    };
    replace("TOKENS", tokens);
    replace("WIDTH", width);
    replace("PHASES", phases);
    Platform::ml::ScriptModelWriter::write(package, source, {}, inputs);
}

// A stand-in Kokoro package with a Kokoro-shaped description whose every
// prediction fails.
inline void writeFailingPackage(const std::filesystem::path& package, std::int64_t tokens, std::int64_t width)
{
    Platform::ml::ScriptModelWriter::write(package, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"audio": inputs["stand-in failure"]}
)",
        {}, kokoroInputs(tokens, width));
}

// A loopback hub plus a sandbox home (so the synthesis cache is
// "<sandbox>/home/.cache/murmuro") and no "CI" variable.
class KokoroSandboxTest : public Murmuro::testing::ModelHubTest {
protected:
    KokoroSandboxTest()
        : ModelHubTest("kokoro-foundation")
    {
        environment_.set("HOME", (sandbox_ / "home").string());
        environment_.unset("CI");
    }

    std::filesystem::path cacheRoot() const { return sandbox_ / "home" / ".cache" / "murmuro"; }
    std::filesystem::path kokoroFolder() const { return cacheRoot() / "Models" / "kokoro"; }

    // What the model loader requires beside the packages for the Kokoro
    // repository to count as complete: the grapheme-to-phoneme files.
    void placeGraphemeToPhonemeFiles() const
    {
        for (const char* name : { "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc" }) {
            std::filesystem::create_directories(kokoroFolder() / name);
        }
        std::ofstream(kokoroFolder() / "g2p_vocab.json") << "{}";
    }

    static inline const std::string kokoroRepo = "Ondaria/kokoro-82m-coreml";
};

} // namespace KokoroFoundationTesting
