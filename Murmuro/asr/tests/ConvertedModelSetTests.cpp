/*
 * Checks that a converted model set, found through an environment variable, loads with CPU-only
 * compute and transcribes a minute of seeded Gaussian noise. The test skips when the variable is
 * unset or the expected subfolder is missing. Otherwise it checks the vocabulary size and the
 * reported duration. It also checks that every token timing has an id inside the vocabulary and
 * times inside the audio, allowing half a second past its end.
 */
#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/asr/AsrModels.h"
#include "Platform/Environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

using namespace Murmuro;

namespace {

// The converter's own test writes a set converted from random-weight exports
// and names its folder here (see scripts/CMakeLists.txt).
const char* const kConvertedRootVariable = "CORVALE_CONVERTED_PARAKEET";

// Builds `seconds` of audio at 16000 samples per second, so 60 seconds gives 960000 samples. The
// fixed seed makes every run feed the same noise.
std::vector<float> noiseOfSeconds(int seconds)
{
    std::mt19937 generator(41);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> samples(static_cast<std::size_t>(seconds) * 16000);
    for (float& sample : samples) {
        sample = noise(generator);
    }
    return samples;
}

} // namespace

TEST(ConvertedParakeetSet, TheEngineLoadsAndRunsItUnchanged)
{
    const auto root = Platform::Environment::value(kConvertedRootVariable);
    if (!root) {
        GTEST_SKIP() << kConvertedRootVariable << " is unset: CTest's murmuro_converted_parakeet_set sets it";
    }
    const std::filesystem::path set = std::filesystem::path(*root) / "parakeet-tdt-0.6b-v2-coreml";
    if (!std::filesystem::exists(set)) {
        GTEST_SKIP() << "no converted set at " << set.string()
                     << ": convertmodels_test_parakeet_set writes it when the converter's packages are installed";
    }
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    const AsrModels models = AsrModels::load(set, configuration, AsrModelVersion::v2);
    // The loaded vocabulary must hold 1024 entries, which is also the bound the token ids are
    // checked against below.
    EXPECT_EQ(models.vocabulary.size(), 1024u);

    AsrManager manager;
    manager.initialize(models);
    const ASRResult result = manager.transcribe(noiseOfSeconds(60), AudioSource::system);
    EXPECT_DOUBLE_EQ(result.duration, 60.0);
    ASSERT_TRUE(result.tokenTimings.has_value());
    for (const TokenTiming& timing : *result.tokenTimings) {
        EXPECT_GE(timing.tokenId, 0);
        EXPECT_LT(timing.tokenId, 1024);
        EXPECT_GE(timing.startTime, 0.0);
        // End times may run up to half a second past the 60 s of audio. Start times only need to
        // be non-negative.
        EXPECT_LE(timing.endTime, 60.5);
    }
}
