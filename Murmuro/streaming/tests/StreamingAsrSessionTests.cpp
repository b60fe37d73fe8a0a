/*
 * Tests of the session that loads ASR models once and hands out one stream per audio source. A
 * second request for a source returns its first stream, and removing a stream only forgets it.
 * Cleanup cancels each registered stream and drops the models, so the next stream loads them
 * again. A stream whose models cannot be had is not registered. Model loads are counted from the
 * session's loading log line, and tests that need models fill the sandbox cache with
 * prefillTransducerCache first.
 */
#include "SlidingWindowHarness.h"

#include "Murmuro/streaming/StreamingAsrSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Murmuro {
using Murmuro::testing::SystemLogRecorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Murmuro::testing::prefillTransducerCache;

// A session whose model cache is a sandbox with the generated v3 set in it.
class StreamingAsrSessionTest : public Murmuro::testing::ModelHubTest {
protected:
    StreamingAsrSessionTest()
        : ModelHubTest("streaming-session")
    {
        // The model cache lives in the sandbox's data folder, where prefillTransducerCache writes
        // and the session reads.
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    }

    int modelLoads() const
    {
        const auto messages = log_.messages();
        // Each model load writes this line once, so counting the lines counts the loads.
        return static_cast<int>(std::count(messages.begin(), messages.end(), "Loading ASR models for session..."));
    }

    SystemLogRecorder log_ { "StreamingSession" };
    StreamingAsrSession session_;
};

} // namespace

TEST_F(StreamingAsrSessionTest, SourcesShareOneLoadAndAskingAgainGivesTheFirstStream)
{
    prefillTransducerCache();
    const auto microphone = session_.createStream(AudioSource::microphone, StreamingAsrConfig::defaultConfig());
    const auto system = session_.createStream(AudioSource::system, StreamingAsrConfig::streaming());
    // The second source reuses the first load.
    EXPECT_EQ(modelLoads(), 1);
    EXPECT_NE(microphone, system);
    EXPECT_EQ(system->source(), AudioSource::system);

    // The existing stream comes back with its default config, not the streaming one asked for, and
    // the request is logged as an error.
    EXPECT_EQ(session_.createStream(AudioSource::microphone, StreamingAsrConfig::streaming()), microphone);
    EXPECT_EQ(microphone->config(), StreamingAsrConfig::defaultConfig());
    EXPECT_THAT(log_.lines(),
        Contains(SystemLogRecorder::Line { AppLogger::SystemLogType::error,
            "Stream already exists for source: microphone. Returning existing stream." }));
    EXPECT_EQ(session_.getStream(AudioSource::system), system);
    EXPECT_EQ(session_.activeStreams().size(), 2u);
    // Because the cache was prefilled, no request reached the model hub.
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

TEST_F(StreamingAsrSessionTest, RemovingForgetsAStreamWithoutEndingIt)
{
    prefillTransducerCache();
    const auto system = session_.createStream(AudioSource::system, StreamingAsrConfig::defaultConfig());
    log_.clear();
    // Removing a source with no stream changes nothing and logs nothing.
    session_.removeStream(AudioSource::microphone);
    EXPECT_EQ(session_.activeStreams().size(), 1u);
    EXPECT_THAT(log_.messages(), IsEmpty());

    session_.removeStream(AudioSource::system);
    EXPECT_THAT(session_.activeStreams(), IsEmpty());
    EXPECT_THAT(log_.messages(), ElementsAre("Removed stream for source: system"));
    // The forgotten stream still takes audio and decodes w7.
    system->streamAudio(Murmuro::testing::pcmBuffer(Murmuro::testing::wordAudio(16000, { { 6400, 7 } })));
    EXPECT_EQ(system->finish(), "w7");
}

TEST_F(StreamingAsrSessionTest, CleanupCancelsTheStreamsAndDropsTheModels)
{
    prefillTransducerCache();
    session_.initialize();
    // cleanup() also drops models that initialize() loaded with no stream open.
    session_.cleanup();
    EXPECT_FALSE(session_.hasLoadedModels());

    const auto microphone = session_.createStream(AudioSource::microphone, StreamingAsrConfig::defaultConfig());
    auto updates = microphone->transcriptionUpdates();
    log_.clear();
    session_.cleanup();
    EXPECT_THAT(log_.messages(),
        ElementsAre("Cleaning up StreamingAsrSession...", "Cancelled stream for source: microphone",
            "StreamingAsrSession cleanup complete"));
    // The cancelled stream's updates end.
    EXPECT_EQ(updates.next(), std::nullopt);
    EXPECT_THAT(session_.activeStreams(), IsEmpty());
    EXPECT_EQ(session_.getStream(AudioSource::microphone), nullptr);
    EXPECT_FALSE(session_.hasLoadedModels());

    // Loaded anew.
    session_.createStream(AudioSource::microphone, StreamingAsrConfig::defaultConfig());
    // The log was cleared before the second cleanup, so this one load is the reload.
    EXPECT_EQ(modelLoads(), 1);
}

TEST_F(StreamingAsrSessionTest, AStreamThatCannotGetModelsIsNotRegistered)
{
    // With nothing in the cache, the model fetch throws.
    EXPECT_ANY_THROW(session_.createStream(AudioSource::microphone, StreamingAsrConfig::defaultConfig()));
    EXPECT_THAT(session_.activeStreams(), IsEmpty());
    EXPECT_FALSE(session_.hasLoadedModels());
}

TEST_F(StreamingAsrSessionTest, AManagerStartedForASourceFetchesItsOwnModels)
{
    prefillTransducerCache();
    // With no session, the manager loads its models itself, here from the prefilled cache.
    StreamingAsrManager manager;
    manager.start(AudioSource::system);
    EXPECT_EQ(manager.source(), AudioSource::system);
    manager.streamAudio(Murmuro::testing::pcmBuffer(Murmuro::testing::wordAudio(16000, { { 6400, 9 } })));
    EXPECT_EQ(manager.finish(), "w9");
}

} // namespace Murmuro
