#include "Murmuro/streaming/VadManager.h"
#include "Platform/ml/Model.h"
#include "Platform/speech/testing/SpokenSample.h"
#include "Platform/testing/BuildFolderPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using Murmuro::VadConfig;
using Murmuro::VadManager;
using Murmuro::VadResult;

// Written by scripts/fetch-vad-model from Silero's published weights; the
// build names the folder.
const std::filesystem::path kConvertedModel = buildFolderPath(VAD_CONVERTED_MODEL_FOLDER);

// Spoken without commas: espeak-ng pauses at them, and a pause near the
// minimum silence would split the sentence.
const char* const kSentence = "Please send the quarterly report to the whole team before the meeting on Thursday";

// The sentence with a second of silence on each side, and where its speech
// begins and ends (first and last sample above about -36 dBFS).
struct SpokenSentence {
    std::vector<float> samples;
    std::int64_t speechStart = 0;
    std::int64_t speechEnd = 0;
};

SpokenSentence spokenSentence()
{
    namespace speech = Platform::speech::testing;
    std::vector<std::int16_t> spoken = speech::spokenSamples(kSentence, 0.0);
    const auto audible = [](std::int16_t sample) { return std::abs(sample) > 500; };
    const auto first = std::find_if(spoken.begin(), spoken.end(), audible);
    const auto last = std::find_if(spoken.rbegin(), spoken.rend(), audible).base();
    SpokenSentence sentence;
    if (first >= last) {
        return sentence;
    }
    sentence.samples.assign(VadManager::sampleRate, 0.0f);
    sentence.speechStart = static_cast<std::int64_t>(sentence.samples.size());
    for (auto it = first; it != last; ++it) {
        sentence.samples.push_back(static_cast<float>(*it) / 32768.0f);
    }
    sentence.speechEnd = static_cast<std::int64_t>(sentence.samples.size());
    sentence.samples.resize(sentence.samples.size() + VadManager::sampleRate, 0.0f);
    return sentence;
}

TEST(ConvertedVadModel, SilenceStaysLowAndTheSentenceIsOneSegment)
{
    if (!std::filesystem::exists(kConvertedModel / "model.pt")) {
        GTEST_SKIP() << "no converted model at " << kConvertedModel.string() << ": run scripts/fetch-vad-model";
    }
    if (!Platform::speech::testing::speechSynthesizerAvailable()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    const SpokenSentence sentence = spokenSentence();
    ASSERT_FALSE(sentence.samples.empty()) << "espeak-ng spoke nothing";

    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    VadManager manager(VadConfig {}, Platform::ml::Model::load(kConvertedModel, configuration));
    const std::vector<VadResult> results = manager.processAudioSamples(sentence.samples);

    bool heardSpeech = false;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const auto start = static_cast<std::int64_t>(k) * VadManager::chunkSize;
        const auto end = start + VadManager::chunkSize;
        if (end <= sentence.speechStart || start >= sentence.speechEnd) {
            EXPECT_LT(results[k].probability, 0.3f) << "silent chunk " << k;
        }
        heardSpeech = heardSpeech || results[k].isVoiceActive;
    }
    EXPECT_TRUE(heardSpeech);

    const auto segments = manager.segmentSpeech(results, static_cast<std::int64_t>(sentence.samples.size()));
    ASSERT_EQ(segments.size(), 1u);
    // Segments are whole chunks widened by the speech margin, so each edge
    // lies within a chunk of the speech's own edge moved out by the margin.
    const std::int64_t margin = Murmuro::VadSegmentationConfig {}.sampleCounts().speechMargin;
    EXPECT_NEAR(segments[0].startSample(VadManager::sampleRate), sentence.speechStart - margin, VadManager::chunkSize);
    EXPECT_NEAR(segments[0].endSample(VadManager::sampleRate), sentence.speechEnd + margin, VadManager::chunkSize);
}

} // namespace
