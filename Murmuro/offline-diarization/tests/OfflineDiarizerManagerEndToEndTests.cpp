#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"
#include "Murmuro/offline-diarization/tests/OfflineDiarizerFixtures.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Platform/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>

namespace offline_diarizer_end_to_end_tests {

using Murmuro::DiarizationResult;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineDiarizerManager;
using Murmuro::testing::ModelHubTest;
using offline_diarizer_fixtures::alternatingVoicesWithPauses;
using offline_diarizer_fixtures::generatedModelsRoot;

// Twelve turns of 5 s: the low voice speaks from 0, 10, 20 … s, the high
// one from 5, 15, 25 … s, each for 4.8 s.
void expectTwoAlternatingSpeakers(const DiarizationResult& result)
{
    ASSERT_EQ(result.segments.size(), 12u);
    for (std::size_t turn = 0; turn < 12; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const auto& segment = result.segments[turn];
        EXPECT_EQ(segment.speakerId(), turn % 2 == 0 ? "S1" : "S2");
        EXPECT_NEAR(segment.startTimeSeconds(), 5.0 * static_cast<double>(turn), 0.2);
        EXPECT_NEAR(segment.endTimeSeconds(), 5.0 * static_cast<double>(turn) + 4.8, 0.2);
    }
    // Embedding value 0 is the low voice's share of a mask, value 1 the high
    // one's.
    ASSERT_TRUE(result.speakerDatabase.has_value());
    ASSERT_EQ(result.speakerDatabase->size(), 2u);
    const auto& low = result.speakerDatabase->at("S1");
    const auto& high = result.speakerDatabase->at("S2");
    EXPECT_GT(low[0], low[1]);
    EXPECT_GT(high[1], high[0]);
}

TEST(OfflineDiarizerEndToEnd, TwoVoicesTakingTurnsComeOutAsTwoSpeakersFromSamplesAndFromAWavFile)
{
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.prepareModels(generatedModelsRoot());
    const auto audio = alternatingVoicesWithPauses(12);

    const DiarizationResult fromSamples = manager.process(audio);
    expectTwoAlternatingSpeakers(fromSamples);

    ScratchDirectory folder;
    const auto wav = folder / "two-voices.wav";
    Platform::AtomicFileWriter::write(wav, Murmuro::AudioWAV::data(audio, 16000.0));
    const DiarizationResult fromFile = manager.process(wav);
    expectTwoAlternatingSpeakers(fromFile);
    // 16-bit samples hold the voices' timing, so the segments agree to a
    // frame.
    ASSERT_EQ(fromFile.segments.size(), fromSamples.segments.size());
    for (std::size_t i = 0; i < fromFile.segments.size(); ++i) {
        EXPECT_EQ(fromFile.segments[i].speakerId(), fromSamples.segments[i].speakerId());
        EXPECT_NEAR(fromFile.segments[i].startTimeSeconds(), fromSamples.segments[i].startTimeSeconds(), 0.02);
        EXPECT_NEAR(fromFile.segments[i].endTimeSeconds(), fromSamples.segments[i].endTimeSeconds(), 0.02);
    }
    EXPECT_GT(fromFile.timings->audioLoadingSeconds(), 0.0);
    EXPECT_EQ(fromSamples.timings->audioLoadingSeconds(), 0.0);
}

class OfflineDiarizerHubFallback : public ModelHubTest {
protected:
    OfflineDiarizerHubFallback()
        : ModelHubTest("offline-diarizer-hub")
    {
    }
};

// A cache whose PLDA parameters cannot be read fails the first load; the
// fallback deletes the cached repository and fetches it whole from the hub.
TEST_F(OfflineDiarizerHubFallback, ABrokenCacheIsReplacedFromTheHubAndTheRunSucceeds)
{
    offline_diarizer_fixtures::serveGeneratedSet(hub_);
    const auto root = sandbox_ / "models";
    std::filesystem::create_directories(sandbox_);
    std::filesystem::copy(generatedModelsRoot(), root, std::filesystem::copy_options::recursive);
    std::ofstream(root / "speaker-diarization-coreml" / "plda-parameters.json") << "{ not json";

    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.prepareModels(root / "." / "other" / "..");

    EXPECT_FALSE(hub_.requests().empty());
    expectTwoAlternatingSpeakers(manager.process(alternatingVoicesWithPauses(12)));
}

} // namespace offline_diarizer_end_to_end_tests
