/*
 * Checks that the Kokoro engine loads and synthesises with a converted model set placed the way
 * the application places it. The fixture points HOME at a sandbox and links the set's files into
 * the Kokoro folder under it. The test then loads both variants with CPU-only compute and
 * initialises a KokoroTtsManager with them and two voices. It synthesises a sentence whose words
 * are all in the set's lexicon once per variant. It accepts one chunk of finite samples that are
 * not all equal, and it skips when the variable is unset or names a folder without a "kokoro" set.
 */
#include "Murmuro/kokoro/KokoroTtsManager.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Platform/Environment.h"
#include "Platform/ml/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

using namespace Murmuro;

namespace {

// The converter's own test writes a Kokoro set converted from a random-weight
// export and names its folder here (see scripts/CMakeLists.txt).
const char* const kConvertedKokoroVariable = "CORVALE_CONVERTED_KOKORO";

// Every word is in the converted set's lexicon, so no grapheme-to-phoneme
// model is needed.
const char* const kConvertedSetText = "Ah bah, about ah.";

const ModelNames::TTS::Variant kConvertedVariants[]
    = { ModelNames::TTS::Variant::fiveSecond, ModelNames::TTS::Variant::fifteenSecond };

class ConvertedKokoroSet : public Murmuro::testing::ModelHubTest {
protected:
    ConvertedKokoroSet()
        : ModelHubTest("corvale-converted-kokoro")
        , kokoroFolder_(sandbox_ / ".cache" / "murmuro" / "Models" / "kokoro")
    {
        // kokoroFolder_ is HOME/.cache/murmuro/Models/kokoro, so pointing HOME at the sandbox
        // makes the links below land where the synthesis cache is read.
        environment_.set("HOME", sandbox_.string());
    }

    // The application's way of placing its Kokoro folder: links into the
    // synthesis cache, the voices as a folder of links (the engine adds to it).
    void linkSet(const std::filesystem::path& set)
    {
        std::filesystem::create_directories(kokoroFolder_ / "voices");
        for (const auto& entry : std::filesystem::directory_iterator(set)) {
            // Every other entry becomes a single link. "voices" is skipped because the folder
            // created above already exists, and create_symlink throws when its target exists.
            if (entry.path().filename() != "voices") {
                std::filesystem::create_symlink(entry.path(), kokoroFolder_ / entry.path().filename());
            }
        }
        for (const auto& voice : std::filesystem::directory_iterator(set / "voices")) {
            std::filesystem::create_symlink(voice.path(), kokoroFolder_ / "voices" / voice.path().filename());
        }
    }

    const std::filesystem::path kokoroFolder_;
};

} // namespace

TEST_F(ConvertedKokoroSet, TheEngineLoadsAndSynthesisesWithItUnchanged)
{
    const auto root = Platform::Environment::value(kConvertedKokoroVariable);
    // A missing converted set is a skip, not a failure, so the suite still passes where the
    // converter cannot run.
    if (!root) {
        GTEST_SKIP() << kConvertedKokoroVariable << " is unset: CTest's murmuro_converted_kokoro_set sets it";
    }
    const std::filesystem::path set = std::filesystem::path(*root) / "kokoro";
    if (!std::filesystem::exists(set)) {
        GTEST_SKIP() << "no converted set at " << set.string()
                     << ": convertmodels_test_kokoro_set writes it when the "
                        "converter's packages are installed";
    }
    linkSet(set);
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    TtsModels::ModelMap models;
    for (const ModelNames::TTS::Variant variant : kConvertedVariants) {
        // Each variant is loaded through the links in kokoroFolder_ rather than from the converted
        // folder directly, so this exercises the placement made by linkSet.
        models[variant]
            = Platform::ml::Model::load(kokoroFolder_ / ModelNames::TTS::Variant(variant).fileName(), configuration);
    }
    KokoroTtsManager manager("af_heart", 0, std::nullopt, std::make_shared<KokoroModelCache>());
    // am_adam must be among the voices given here, because the synthesis below asks for it.
    manager.initialize(TtsModels(models), std::set<std::string> { "af_heart", "am_adam" });

    for (const ModelNames::TTS::Variant variant : kConvertedVariants) {
        SCOPED_TRACE(ModelNames::TTS::Variant(variant).fileName());
        const auto result
            = manager.synthesizeDetailed(kConvertedSetText, std::string("am_adam"), 1.0f, 0, variant, false);
        ASSERT_EQ(result.chunks.size(), 1u);
        const auto& samples = result.chunks.front().samples;
        ASSERT_FALSE(samples.empty());
        float lowest = samples.front();
        float highest = samples.front();
        for (const float sample : samples) {
            ASSERT_TRUE(std::isfinite(sample));
            lowest = std::min(lowest, sample);
            highest = std::max(highest, sample);
        }
        // A constant output, such as all zeros, leaves lowest equal to highest and fails here; a
        // non-finite sample has already stopped the loop above.
        EXPECT_LT(lowest, highest);
    }
}
