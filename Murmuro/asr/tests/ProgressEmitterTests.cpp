/*
 * Tests a progress emitter that hands out one stream per transcription session. ensureSession
 * opens a session whose stream starts with 0.0, or returns the session already open. report pushes
 * a value clamped to [0, 1]. finishSession pushes 1.0 and ends the stream, while failSession ends
 * it with an error. A stream also ends when its emitter is destroyed. A session whose consumer
 * drops its stream or cancels a read is abandoned, so later values go to the next session. Streams
 * are read without waiting through tryNext or by blocking through next, including from another
 * thread.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/ProgressEmitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using Murmuro::ASRError;
using Murmuro::ProgressEmitter;
using Platform::CancellationSource;

namespace {

// Every value the stream holds right now, read without waiting.
std::vector<double> drained(const ProgressEmitter::Stream& stream)
{
    // Stops at the first empty read, so an ended or idle stream gives exactly what it had
    // buffered.
    std::vector<double> values;
    while (const auto value = stream.tryNext()) {
        values.push_back(*value);
    }
    return values;
}

} // namespace

TEST(ProgressEmitter, ReadingTwiceBeforeAnyTranscriptionGivesTheSameStreamWithOneZero)
{
    ProgressEmitter emitter;
    const auto first = emitter.ensureSession();
    const auto second = emitter.ensureSession();

    // Both calls see the same open session, so only one 0.0 is buffered.
    EXPECT_TRUE(first == second);
    EXPECT_EQ(drained(second), std::vector<double> { 0.0 });
    EXPECT_FALSE(first.isTerminated());
}

TEST(ProgressEmitter, ALongTranscriptionDeliversItsSessionAndTheNextReadStartsAfresh)
{
    ProgressEmitter emitter;
    const auto stream = emitter.ensureSession();

    emitter.ensureSession();
    emitter.report(0.5952);
    // Finishing pushes 1.0 and ends the stream, so the next ensureSession opens a new session
    // instead of reusing this one.
    emitter.finishSession();

    EXPECT_EQ(drained(stream), (std::vector<double> { 0.0, 0.5952, 1.0 }));
    EXPECT_TRUE(stream.isTerminated());
    EXPECT_EQ(stream.next(), std::nullopt);

    const auto next = emitter.ensureSession();
    EXPECT_FALSE(next == stream);
    EXPECT_EQ(drained(next), std::vector<double> { 0.0 });
    EXPECT_FALSE(next.isTerminated());
}

TEST(ProgressEmitter, AFailedTranscriptionEndsTheStreamWithItsErrorAndNoOne)
{
    ProgressEmitter emitter;
    const auto stream = emitter.ensureSession();
    emitter.report(0.4);
    emitter.failSession(std::make_exception_ptr(ASRError::processingFailed("Invalid encoder output")));
    // The failed stream never receives this value or the 1.0 from finishing.
    emitter.report(0.8);
    emitter.finishSession();

    EXPECT_EQ(stream.next(), 0.0);
    EXPECT_EQ(stream.next(), 0.4);
    try {
        // After the two buffered values, this third read rethrows the stored error. The read after
        // that finds the stream ended.
        stream.next();
        FAIL() << "expected the transcription's error";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "ASR processing failed: Invalid encoder output");
    }
    EXPECT_EQ(stream.next(), std::nullopt);

    // The values after the failure went to the following session.
    EXPECT_EQ(drained(emitter.ensureSession()), std::vector<double> { 0.0 });
}

TEST(ProgressEmitter, ReportedValuesAreClampedToTheUnitInterval)
{
    // Values above 1 and below 0 are clamped to the nearest bound, and NaN is pushed as 1.0.
    const std::pair<double, double> cases[] = {
        { 1.7, 1.0 },
        { -0.2, 0.0 },
        { 0.25, 0.25 },
        { 1.0, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0 },
    };
    for (const auto& [reported, pushed] : cases) {
        ProgressEmitter emitter;
        const auto stream = emitter.ensureSession();
        emitter.report(reported);
        EXPECT_EQ(drained(stream), (std::vector<double> { 0.0, pushed })) << reported;
    }
}

TEST(ProgressEmitter, WithoutASessionOnlyFinishingOpensOne)
{
    {
        ProgressEmitter emitter;
        // Neither finishing alone nor reporting then failing, without an open session, leaves
        // anything behind. The next ensureSession yields a fresh, open stream holding only 0.0.
        emitter.finishSession();
        const auto stream = emitter.ensureSession();
        EXPECT_EQ(drained(stream), std::vector<double> { 0.0 });
        EXPECT_FALSE(stream.isTerminated());
    }
    {
        ProgressEmitter emitter;
        emitter.report(0.5);
        emitter.failSession(std::make_exception_ptr(ASRError::invalidAudioData()));
        const auto stream = emitter.ensureSession();
        EXPECT_EQ(drained(stream), std::vector<double> { 0.0 });
        EXPECT_FALSE(stream.isTerminated());
    }
}

TEST(ProgressEmitter, AConsumerThatGoesAwayMidTranscriptionResetsTheSession)
{
    struct Case {
        const char* name;
        void (*abandon)(std::optional<ProgressEmitter::Stream>&);
    };
    const Case cases[] = {
        { "drops its stream", [](std::optional<ProgressEmitter::Stream>& stream) { stream.reset(); } },
        { "cancels its read",
            [](std::optional<ProgressEmitter::Stream>& stream) {
                // A read on a token that is already cancelled returns no value at once, and the
                // emitter treats this as the consumer leaving.
                CancellationSource source;
                source.cancel();
                EXPECT_EQ(stream->next(source.token()), std::nullopt);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressEmitter emitter;
        std::optional<ProgressEmitter::Stream> abandoned = emitter.ensureSession();
        emitter.report(0.3);
        c.abandon(abandoned);

        // With the old session abandoned, 0.6 is kept for the session the next ensureSession
        // returns, after that session's 0.0.
        emitter.report(0.6);
        const auto next = emitter.ensureSession();
        emitter.report(0.9);
        emitter.finishSession();

        EXPECT_EQ(drained(next), (std::vector<double> { 0.0, 0.6, 0.9, 1.0 }));
        EXPECT_TRUE(next.isTerminated());
    }
}

TEST(ProgressEmitter, ADroppedEmitterEndsTheStreamItsConsumerHolds)
{
    std::optional<ProgressEmitter> emitter(std::in_place);
    const auto stream = emitter->ensureSession();
    emitter->report(0.5);
    // Destroying the emitter ends the stream. Buffered values stay readable, and then next returns
    // nullopt without any 1.0.
    emitter.reset();

    EXPECT_EQ(drained(stream), (std::vector<double> { 0.0, 0.5 }));
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(ProgressEmitter, AConsumerOnAnotherThreadFollowsTheWholeSession)
{
    ProgressEmitter emitter;
    const auto stream = emitter.ensureSession();
    std::vector<double> received;
    // The thread holds its own copy of the stream handle and blocks on next until finishSession
    // ends the stream. The join returns only after the final 1.0 has been read.
    std::thread consumer([&received, stream] {
        while (const auto value = stream.next()) {
            received.push_back(*value);
        }
    });
    std::vector<double> expected { 0.0 };
    for (int chunk = 1; chunk < 50; ++chunk) {
        emitter.report(chunk / 50.0);
        expected.push_back(chunk / 50.0);
    }
    emitter.finishSession();
    expected.push_back(1.0);
    consumer.join();

    EXPECT_EQ(received, expected);
}
