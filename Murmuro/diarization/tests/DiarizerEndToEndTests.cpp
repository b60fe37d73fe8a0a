#include "Murmuro/diarization/DiarizerManager.h"
#include "Murmuro/diarization/DiarizerModels.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

using Murmuro::DiarizationResult;
using Murmuro::DiarizerManager;
using Murmuro::DiarizerModels;
using Murmuro::testing::DiarizerTestModels;

constexpr double kFrameStep = DiarizerManager::frameStepSeconds;
constexpr double kSeconds = 25.0;
// The voices start after half a second, so no stretch of one voice inside a
// chunk lasts close to the 1 s minimum: each is 0.5, 1.5, 2.5 or 3 s long.
constexpr double kLead = 0.5;
constexpr double kTurn = 3.0;

struct Piece {
    // 0 for the low voice, 1 for the high one.
    int voice;
    double start;
    double end;
};

// Each voice's turns cut at the chunk bounds, as segments should come out:
// those of at least 1 s, ending where the chunk's last frame ends at most.
std::vector<Piece> expectedPieces(double offset)
{
    std::vector<Piece> pieces;
    for (double chunk = 0; chunk < kSeconds; chunk += 10) {
        const double chunkEnd = std::min(chunk + kFrameStep * DiarizerTestModels::frames, kSeconds);
        for (int turn = 0; kLead + kTurn * turn < kSeconds; ++turn) {
            const double start = std::max(kLead + kTurn * turn, chunk);
            const double end = std::min(kLead + kTurn * (turn + 1), chunkEnd);
            if (end - start >= 1.0) {
                pieces.push_back({ turn % 2, offset + start, offset + end });
            }
        }
    }
    return pieces;
}

// The speaker id each voice got; fails the test when a segment strays more
// than two frames from its turn or a voice changes id.
std::map<int, std::string> checkSegments(const DiarizationResult& result, double offset)
{
    const auto pieces = expectedPieces(offset);
    EXPECT_EQ(result.segments.size(), pieces.size());
    std::map<int, std::string> ids;
    for (std::size_t i = 0; i < std::min(result.segments.size(), pieces.size()); ++i) {
        const auto& segment = result.segments[i];
        EXPECT_NEAR(segment.startTimeSeconds(), pieces[i].start, 2 * kFrameStep + 1e-4) << "segment " << i;
        EXPECT_NEAR(segment.endTimeSeconds(), pieces[i].end, 2 * kFrameStep + 1e-4) << "segment " << i;
        const auto [entry, added] = ids.emplace(pieces[i].voice, segment.speakerId());
        EXPECT_EQ(entry->second, segment.speakerId()) << "segment " << i;
    }
    return ids;
}

// A manager with the generated model pair.
class DiarizerEndToEnd : public ::testing::Test {
protected:
    DiarizerEndToEnd()
    {
        DiarizerTestModels::write(folder_.path());
        manager.initialize(
            DiarizerModels::load(folder_ / "pyannote_segmentation.mlmodelc", folder_ / "wespeaker_v2.mlmodelc"));
    }

    const ScratchDirectory folder_;
    DiarizerManager manager;
};

TEST_F(DiarizerEndToEnd, TwoAlternatingVoicesGetTwoStableSpeakers)
{
    const auto audio = DiarizerTestModels::alternatingVoices(kSeconds, kTurn, kLead);

    const auto first = checkSegments(manager.performCompleteDiarization(audio), 0.0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first.at(0), first.at(1));
    EXPECT_FALSE(first.at(0).empty());
    EXPECT_FALSE(first.at(1).empty());

    const auto second = checkSegments(manager.performCompleteDiarization(audio, 16000, kSeconds), kSeconds);
    EXPECT_EQ(second, first);
    EXPECT_EQ(manager.speakerManager().speakerCount(), 2u);
}

TEST_F(DiarizerEndToEnd, AWholeClipEmbedsItsVoice)
{
    const auto low = manager.extractSpeakerEmbedding(DiarizerTestModels::voice(DiarizerTestModels::lowVoiceHz, 4));
    const auto high = manager.extractSpeakerEmbedding(DiarizerTestModels::voice(DiarizerTestModels::highVoiceHz, 4));
    ASSERT_EQ(low.size(), 256u);
    EXPECT_NEAR(low[0], 1.0f, 1e-6);
    EXPECT_NEAR(high[1], 1.0f, 1e-6);
}

} // namespace
