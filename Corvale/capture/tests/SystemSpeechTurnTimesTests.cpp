#include "Corvale/capture/SpeechTranscriptionService.h"
#include "Corvale/capture/SpeechTurnBuilder.h"
#include "Corvale/capture/tests/CapturedSpeech.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Platform/speech/SystemSpeechRecognizer.h"
#include "Platform/speech/testing/SpokenSample.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace system_speech_turn_times {

namespace json = Platform::json;
using Platform::speech::testing::SpokenRecording;

// Seconds from `from` to `to`.
double secondsBetween(json::Date from, json::Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The turns a capture segment starting at `segmentStart` of a session
// starting at `sessionStart` makes of `recording`, heard by the system
// recogniser through the live service as capture would feed it.
std::vector<SpeechTurn> turnsOf(const SpokenRecording& recording, json::Date sessionStart, json::Date segmentStart)
{
    SpeechTurnBuilder builder;
    builder.beginSession(sessionStart);
    builder.beginSegment(segmentStart);
    Platform::qt::Executor engine(QStringLiteral("test-engine"), 1);
    SpeechTranscriptionService service(engine);
    runTask(service.start([&builder](const TranscriptUpdate& update) { builder.ingest(update); }));
    testing::consumeAsCaptured(service, recording.samples);
    runTask(service.finish());
    return builder.allTurns();
}

// Three sentences spoken into a resumed capture segment come out as speech
// turns on the session's clock: each turn starts where its speech began,
// counted from the segment's start, for the later utterances of the run as
// much as for the first. The first two, two seconds apart, make one
// paragraph; the third, six seconds on, a turn of its own.
TEST(SystemSpeechTurnTimes, TurnsStartWhereTheirSpeechBeganInTheSegment)
{
    if (!Platform::speech::testing::fliteAvailable()) {
        GTEST_SKIP() << "flite is not installed";
    }
    ASSERT_TRUE(Platform::speech::SystemSpeechRecognizer().assetsInstalled()) << "install pocketsphinx-en-us";
    const ScratchDirectory scratch;
    const SpokenRecording recording = Platform::speech::testing::fliteRecording(
        {
            { "I think we should move the meeting to Friday.", 2.0 },
            { "Perhaps we should ask the customer about the budget first.", 6.0 },
            { "The team needs more time to finish the project.", 1.0 },
        },
        scratch.path());
    ASSERT_EQ(recording.sentences.size(), 3u) << "flite failed";
    const json::Date sessionStart = json::decodeDate(800000000.0);
    // The segment a resume opened 95 s into the session.
    constexpr std::chrono::seconds segmentOffset(95);
    const json::Date segmentStart = sessionStart + segmentOffset;
    constexpr double segmentOffsetSeconds = segmentOffset.count();

    const std::vector<SpeechTurn> turns = turnsOf(recording, sessionStart, segmentStart);

    // Which sentences each turn holds.
    const std::vector<std::pair<std::size_t, std::size_t>> expected { { 0, 1 }, { 2, 2 } };
    ASSERT_EQ(turns.size(), expected.size());
    constexpr double tolerance = 0.3;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(turns[i].text.toStdString());
        const double start = secondsBetween(sessionStart, turns[i].startedAt);
        const double end = start + turns[i].durationMilliseconds / 1000.0;
        EXPECT_NEAR(start, segmentOffsetSeconds + recording.sentences[expected[i].first].startSeconds, tolerance);
        EXPECT_NEAR(end, segmentOffsetSeconds + recording.sentences[expected[i].second].endSeconds, tolerance);
    }
}

} // namespace system_speech_turn_times
} // namespace Corvale
