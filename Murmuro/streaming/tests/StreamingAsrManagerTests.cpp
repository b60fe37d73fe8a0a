/*
 * Tests of the sliding-window streaming manager. The first tests cover its configuration presets
 * and refusals, its error texts and its frame-offset arithmetic. The rest run on the
 * SlidingWindowTest harness: which windows it takes and flushes, when a window's text is confirmed
 * or kept volatile, how it recovers from a failed window, and how reset, finish and cancel behave
 * while a window is held at the encoder. Harness tests feed level-coded or ramp audio through
 * stream(), read updates with nextUpdate() and check the lines recorded from the "StreamingASR"
 * log. The table-driven harness tests end each case by dropping manager_ and clearing the recorded
 * windows and log, so each case is judged on its own output.
 */
#include "SlidingWindowHarness.h"

#include "Murmuro/streaming/StreamingAsrManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace Murmuro {
using Murmuro::testing::PlantedWord;
using Murmuro::testing::SlidingWindowTest;
using Murmuro::testing::SystemLogRecorder;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

using Type = AppLogger::SystemLogType;
using Murmuro::testing::evenlySpacedWords;
using Murmuro::testing::rampAudio;
using Murmuro::testing::textOf;
using Murmuro::testing::wordAudio;

// Used both as a refused configuration value and as a threshold or minimum context that must not
// confirm.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Two seconds of new audio per window after 2 s of left context (which the
// recogniser skips, as it starts a carried-on window 2 s in): window k is
// taken at k · 2 s and may be confirmed at once.
StreamingAsrConfig twoSecondWindows(double threshold = 0.8, double minContext = 0)
{
    // The arguments are positional, as the presets test reads them: chunk 2 s, a second argument
    // of 1.0, left 2 s, right 0 s, then the minimum context and the threshold. With no right
    // context, a window needs no audio beyond its own chunk.
    return StreamingAsrConfig(2.0, 1.0, 2.0, 0.0, minContext, threshold);
}

// 2 s at the 16 kHz these tests stream.
constexpr std::int64_t kTwoSeconds = 32000;

// One word in each 2-second stretch, `firstId` counting up.
std::vector<PlantedWord> wordPerStretch(int stretches, int firstId, std::int64_t offset = 0)
{
    // Each word is 6400 samples (0.4 s, ten times 640) into its stretch, so wordPerStretch(2, 11)
    // plants w11 at 6400 and w12 at 38400.
    return evenlySpacedWords(stretches, offset + 6400, kTwoSeconds, firstId);
}

// Collects just the texts, so a whole run of updates compares in one assertion.
std::vector<std::string> textsOf(const std::vector<StreamingTranscriptionUpdate>& updates)
{
    std::vector<std::string> texts;
    for (const auto& update : updates) {
        texts.push_back(update.text);
    }
    return texts;
}

} // namespace

// The expected values are the six constructor arguments in order. custom(1.5, 0.9) shows the
// second one derived as half the chunk (0.75), and the two-argument constructor takes the
// threshold before the chunk.
TEST(StreamingAsrConfig, PresetsAndInitializers)
{
    const struct {
        const char* name;
        StreamingAsrConfig config;
        StreamingAsrConfig expected;
    } cases[] = {
        { "default", StreamingAsrConfig::defaultConfig(), { 15.0, 2.0, 10.0, 2.0, 10.0, 0.85 } },
        { "streaming", StreamingAsrConfig::streaming(), { 11.0, 1.0, 2.0, 2.0, 10.0, 0.8 } },
        { "threshold first", StreamingAsrConfig(0.7, 5.0), { 5.0, 1.0, 10.0, 2.0, 10.0, 0.7 } },
        { "custom takes the chunk first", StreamingAsrConfig::custom(1.5, 0.9), { 1.5, 0.75, 10.0, 2.0, 10.0, 0.9 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config, c.expected);
    }
}

// Each factory's what() is a fixed prefix, with the given detail or source name appended after a
// colon where there is one.
TEST(StreamingAsrError, DescriptionsAreTheFixedTexts)
{
    EXPECT_STREQ(StreamingAsrError::streamAlreadyExists(AudioSource::system).what(),
        "A stream already exists for source: system");
    EXPECT_STREQ(StreamingAsrError::audioBufferProcessingFailed("bad").what(), "Audio buffer processing failed: bad");
    EXPECT_STREQ(StreamingAsrError::audioConversionFailed("bad").what(), "Audio conversion failed: bad");
    EXPECT_STREQ(StreamingAsrError::modelProcessingFailed("bad").what(), "Model processing failed: bad");
    EXPECT_STREQ(StreamingAsrError::invalidConfiguration("bad").what(), "Invalid configuration: bad");
    EXPECT_STREQ(StreamingAsrError::modelsNotLoaded().what(), "ASR models have not been loaded");
    EXPECT_STREQ(StreamingAsrError::bufferOverflow().what(), "Audio buffer overflow occurred");
}

TEST(StreamingAsrManagerConfiguration, LogsItAndRefusesWindowsThatCouldNeverAdvance)
{
    {
        // The recorder is made before the manager so it catches the line the constructor logs.
        SystemLogRecorder log("StreamingASR");
        StreamingAsrManager manager;
        EXPECT_EQ(log.lines(),
            (std::vector<SystemLogRecorder::Line> {
                { Type::info, "Initialized StreamingAsrManager with config: chunk=15.0s left=10.0s right=2.0s" } }));
    }
    // Each has one bad field: a chunk of half a sample, a NaN chunk, a negative left context, an
    // infinite right context, and a chunk of 1e300 s.
    const StreamingAsrConfig refused[] = {
        StreamingAsrConfig(0.5 / 16000, 1, 10, 2, 10, 0.8),
        StreamingAsrConfig(kNotANumber, 1, 10, 2, 10, 0.8),
        StreamingAsrConfig(2, 1, -1, 2, 10, 0.8),
        StreamingAsrConfig(2, 1, 10, std::numeric_limits<double>::infinity(), 10, 0.8),
        StreamingAsrConfig(1e300, 1, 10, 2, 10, 0.8),
    };
    for (const auto& config : refused) {
        SCOPED_TRACE(config.chunkSeconds);
        // Only a StreamingAsrError is caught. A construction that succeeds is flagged, and any
        // other exception type escapes and fails the test.
        try {
            StreamingAsrManager manager(config);
            ADD_FAILURE() << "accepted";
        } catch (const StreamingAsrError& error) {
            EXPECT_EQ(error.kind(), StreamingAsrError::Kind::invalidConfiguration);
        }
    }
    // One sample of chunk is enough.
    EXPECT_NO_THROW(StreamingAsrManager(StreamingAsrConfig(1.0 / 16000, 0, 0, 0, 0, 0.8)));
}

TEST(StreamingAsrManagerFrames, TheGlobalOffsetCountsWholeFramesBeforeTheWindow)
{
    // Frames are 1280 samples (80 ms). An offset of 1279 samples is under one frame and adds
    // nothing; 80000 is 62.5 frames and adds 62 to each index; an empty list stays empty.
    EXPECT_EQ(StreamingAsrManager::applyGlobalFrameOffset({ 0, 3 }, 1279), (std::vector<int> { 0, 3 }));
    EXPECT_EQ(StreamingAsrManager::applyGlobalFrameOffset({ 0, 3 }, 80000), (std::vector<int> { 62, 65 }));
    EXPECT_EQ(StreamingAsrManager::applyGlobalFrameOffset({}, 80000), std::vector<int> {});
}

TEST_F(SlidingWindowTest, WindowsAreTakenOnceAllTheirSamplesArrivedAndTheTailIsFlushedInChunks)
{
    using W = SeenWindow;
    // Windows are sample ranges [start, end) read back from the ramp. With the default (chunk 15
    // s, left 10 s, right 2 s), the first window runs from 0 to 272000 (chunk plus right context).
    // Once audio stops short of the next full window, the rest is flushed from the chunk's end at
    // 240000 with 10 s of left context, giving 80000 to the stream's end. At 271999 samples even
    // the first window never arrives whole, so the flush starts with a plain 15 s chunk.
    const struct {
        const char* name;
        StreamingAsrConfig config;
        std::int64_t samples;
        std::vector<SeenWindow> windows;
        // Which windows went to the recogniser as the stream's last.
        std::vector<bool> last;
    } cases[] = {
        // Flush pieces of at most C with up to L of left context.
        { "default, one sample short", StreamingAsrConfig::defaultConfig(), 271999,
            { W { 0, 240000 }, W { 80000, 271999 } }, { false, true } },
        { "default, exactly one window", StreamingAsrConfig::defaultConfig(), 272000,
            { W { 0, 272000 }, W { 80000, 272000 } }, { false, true } },
        { "default, two windows", StreamingAsrConfig::defaultConfig(), 512000,
            { W { 0, 272000 }, W { 80000, 512000 }, W { 320000, 512000 } }, { false, false, true } },
        { "streaming", StreamingAsrConfig::streaming(), 560000,
            { W { 0, 208000 }, W { 144000, 384000 }, W { 320000, 560000 }, W { 496000, 560000 } },
            { false, false, false, true } },
        { "two flush pieces after two windows", StreamingAsrConfig(2.0, 1.0, 2.0, 2.0, 10.0, 0.8), 100000,
            { W { 0, 64000 }, W { 0, 96000 }, W { 32000, 96000 }, W { 64000, 100000 } },
            { false, false, false, true } },
    };
    // In the last case (chunk, left and right all 2 s), the windows end at 64000 and 96000. The
    // next would need audio up to 128000, so the remainder is flushed as a 2 s piece from 32000 to
    // 96000 and a final piece from 64000 to 100000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.config);
        // Ramp audio goes in 1 s buffers; finish() then flushes whatever no full window took.
        stream(rampAudio(c.samples), 16000);
        manager_->finish();
        EXPECT_EQ(seenWindows(), c.windows);
        std::vector<bool> last;
        // Whether a window was the last is read from the log: only its "Window " line carries "
        // (last): ".
        for (const std::string& line : log_.messages()) {
            if (line.starts_with("Window ")) {
                last.push_back(line.find(" (last): ") != std::string::npos);
            }
        }
        EXPECT_EQ(last, c.last);
        // Gives the next case a fresh manager, window list and log.
        manager_.reset();
        clearSeenWindows();
        log_.clear();
    }
}

TEST_F(SlidingWindowTest, ConfirmationIsInclusiveAndNaNNeverConfirms)
{
    // The window ends at exactly 2.0 s received; its confidence is the
    // models' 0.9f.
    const double confidence = 0.9f;
    // A threshold equal to the confidence confirms and one step above does not. A minimum context
    // equal to the 2.0 s received confirms and one step above does not. A NaN in either never
    // confirms.
    const struct {
        double threshold;
        double minContext;
        bool confirmed;
    } cases[] = {
        { confidence, 2.0, true },
        { std::nextafter(confidence, 1.0), 2.0, false },
        { 0.5, std::nextafter(2.0, 3.0), false },
        { kNotANumber, 0.0, false },
        { 0.5, kNotANumber, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threshold << " " << c.minContext);
        start(twoSecondWindows(c.threshold, c.minContext));
        // One 2 s stretch holding w11 makes exactly one window.
        stream(wordAudio(kTwoSeconds, wordPerStretch(1, 11)));
        const StreamingTranscriptionUpdate update = nextUpdate();
        EXPECT_EQ(update.text, "w11");
        EXPECT_FLOAT_EQ(update.confidence, 0.9f);
        EXPECT_EQ(update.isConfirmed, c.confirmed);
        manager_.reset();
    }
}

TEST_F(SlidingWindowTest, ASilentWindowLeavesTheTentativeTextAndAConfirmationPromotesIt)
{
    start(twoSecondWindows());
    // Words in the first, second and fourth stretch; the third is silent.
    auto words = wordPerStretch(2, 11);
    // w13 sits at 3 · 32000 + 6400 = 102400 samples, inside the fourth stretch; the third stretch,
    // from 64000 to 96000, carries nothing.
    words.push_back({ 3 * kTwoSeconds + 6400, 13 });
    const auto audio = wordAudio(4 * kTwoSeconds, words);
    // The fourth stretch only once the third window is done, so the
    // transcripts can be read in between.
    stream(std::vector<float>(audio.begin(), audio.begin() + 3 * kTwoSeconds));
    std::vector<StreamingTranscriptionUpdate> updates;
    for (int window = 0; window < 3; ++window) {
        updates.push_back(nextUpdate());
    }
    // The third window's update was empty, yet w12 is still the volatile text and only w11 is
    // confirmed.
    EXPECT_EQ(manager_->confirmedTranscript(), "w11");
    EXPECT_EQ(manager_->volatileTranscript(), "w12");
    stream(std::vector<float>(audio.begin() + 3 * kTwoSeconds, audio.end()));
    updates.push_back(nextUpdate());

    EXPECT_EQ(textsOf(updates), (std::vector<std::string> { "w11", "w12", "", "w13" }));
    // The silent window reports 0.1, below the 0.8 threshold, so it is not confirmed.
    EXPECT_FLOAT_EQ(updates[2].confidence, 0.1f);
    EXPECT_FALSE(updates[2].isConfirmed);
    EXPECT_EQ(updates[3].tokenIds, std::vector<int> { 13 });
    // Stream time: frame 125 of the stream is 10 s in.
    ASSERT_EQ(updates[3].tokenTimings.size(), 1u);
    // The word sits at 102400 samples, which is frame 80 of the stream, and 80 × 0.08 s = 6.4 s.
    // So timings are in stream time, not window time.
    EXPECT_DOUBLE_EQ(updates[3].tokenTimings[0].startTime, 6.4);
    // The vocabulary's word-start mark comes out as a leading space.
    EXPECT_EQ(updates[3].tokens(), std::vector<std::string> { " w13" });
    // The fourth window, at 0.9 with 8 s received, promoted w12 into the confirmed text and left
    // w13 volatile.
    EXPECT_EQ(manager_->confirmedTranscript(), "w11 w12");
    EXPECT_EQ(manager_->volatileTranscript(), "w13");
    EXPECT_THAT(log_.lines(),
        Contains(SystemLogRecorder::Line { Type::debug, "VOLATILE (0.1): low confidence - updated volatile ''" }));
    EXPECT_THAT(log_.lines(),
        Contains(SystemLogRecorder::Line {
            Type::debug, "CONFIRMED (0.9, 8.0s context): promoted to confirmed; new volatile 'w13'" }));
    // finish() joins the confirmed and volatile texts.
    EXPECT_EQ(manager_->finish(), "w11 w12 w13");
}

TEST_F(SlidingWindowTest, AFirstWindowBeforeTenSecondsIsTentativeForLackOfContext)
{
    // Chunk 5 s with a 0.8 threshold and, as in the presets test, a 10 s minimum context.
    start(StreamingAsrConfig::custom(5, 0.8));
    // 112000 samples is 7 s, the 5 s chunk plus 2 s of right context, so the first window is taken
    // with only 7 s received. w22 at 96000 (6 s) lies in its right context and still appears in
    // its text.
    stream(wordAudio(112000, { { 6400, 21 }, { 96000, 22 } }));
    const StreamingTranscriptionUpdate update = nextUpdate();
    EXPECT_EQ(update.text, "w21 w22");
    // Confidence 0.9 passes the threshold, but 7 s is under the 10 s minimum, so the text stays
    // volatile.
    EXPECT_FALSE(update.isConfirmed);
    EXPECT_EQ(manager_->volatileTranscript(), "w21 w22");
    EXPECT_EQ(manager_->confirmedTranscript(), "");
    EXPECT_THAT(log_.lines(),
        Contains(SystemLogRecorder::Line {
            Type::debug, "VOLATILE (0.9): insufficient context (7.0s) - updated volatile 'w21 w22'" }));
}

TEST_F(SlidingWindowTest, FinishDecodesEveryTokenAndGivesTheSameTextTwice)
{
    start(twoSecondWindows());
    // A silent stretch between the words, and a tail of half a window.
    stream(wordAudio(3 * kTwoSeconds + 16000, { { 6400, 31 }, { 2 * kTwoSeconds + 6400, 32 }, { 102400, 33 } }));
    const std::string text = manager_->finish();
    EXPECT_EQ(text, "w31 w32 w33");
    // A second finish() gives back the same text rather than an empty one.
    EXPECT_EQ(manager_->finish(), text);
    // "w31 w32 w33" is 11 characters.
    EXPECT_THAT(log_.messages(), Contains("Final transcription: 11 characters"));
}

TEST_F(SlidingWindowTest, AFailedWindowIsRecoveredFromAndTheNextOneRecognised)
{
    // Every case logs these lines once the encoder fails; each case's own outcome lines follow
    // them.
    const std::vector<std::string> attempt { "Model processing error: Model processing failed: encoder failed",
        "Attempting error recovery for: Model processing failed: encoder failed",
        "Recovering from model processing error - resetting decoder state" };
    // Three outcomes. The decoder state reset works; or it fails but the models are in the cache,
    // so the recogniser is rebuilt; or it fails and the rebuild fails too, leaving the old
    // recogniser in use.
    const struct {
        const char* name;
        int failingDecoderRuns;
        bool modelsInCache;
        std::vector<std::string> outcome;
    } cases[] = {
        { "decoder reset", 0, false, { "Successfully reset decoder state during error recovery" } },
        { "rebuilt recogniser", 1, true,
            { "Failed to reset decoder state during recovery: decoder failed",
                "Successfully reinitialized ASR manager during error recovery" } },
        { "rebuild fails, old recogniser kept", 1, false,
            { "Failed to reset decoder state during recovery: decoder failed" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.modelsInCache) {
            // The rebuild needs models in the sandbox cache; without them it fails.
            Murmuro::testing::prefillTransducerCache();
        }
        start(twoSecondWindows());
        // Only lines logged after start() are searched for the recovery.
        log_.clear();
        failNextWindows(1);
        failDecoderRuns(c.failingDecoderRuns);
        stream(wordAudio(2 * kTwoSeconds, wordPerStretch(2, 41)));
        // The failed window left no trace, so the next one recognises both
        // stretches from a fresh decoder state.
        EXPECT_EQ(nextUpdate().text, "w41 w42");

        std::vector<std::string> expected = attempt;
        expected.insert(expected.end(), c.outcome.begin(), c.outcome.end());
        std::vector<std::string> recovery;
        for (const auto& line : log_.lines()) {
            // Keeps non-debug lines from the first attempt line on, so anything logged before the
            // failure is ignored.
            if (line.type != Type::debug && (!recovery.empty() || line.message == attempt.front())) {
                recovery.push_back(line.message);
            }
        }
        if (!c.modelsInCache && c.failingDecoderRuns > 0) {
            // The failed rebuild adds one line whose tail is the load's own error, so only its
            // prefix is checked before it is dropped.
            ASSERT_EQ(recovery.size(), expected.size() + 1);
            EXPECT_THAT(recovery.back(), HasSubstr("Failed to reinitialize ASR manager during recovery: "));
            recovery.pop_back();
        }
        EXPECT_EQ(recovery, expected);
        manager_.reset();
        // Emptying the sandbox lets the next case decide afresh whether the cache holds models.
        std::filesystem::remove_all(sandbox_);
    }
}

TEST_F(SlidingWindowTest, OnlyTheNewestUpdateStreamReceivesUpdates)
{
    start(twoSecondWindows());
    // A copy of the first stream's handle, kept after a second call to transcriptionUpdates()
    // replaces it.
    const auto first = *updates_;
    updates_ = manager_->transcriptionUpdates();
    stream(wordAudio(kTwoSeconds, wordPerStretch(1, 51)));
    EXPECT_EQ(nextUpdate().text, "w51");
    // Replaced, its channel ended empty; its ending did not close the newest.
    EXPECT_EQ(first.next(), std::nullopt);
    stream(wordAudio(kTwoSeconds, wordPerStretch(1, 52)));
    EXPECT_EQ(nextUpdate().text, "w52");
}

TEST_F(SlidingWindowTest, AResetDuringAWindowWaitsForItAndThePositionMovesOnFromThere)
{
    start(twoSecondWindows());
    stream(wordAudio(kTwoSeconds, wordPerStretch(1, 61)));
    EXPECT_EQ(nextUpdate().text, "w61");
    holdNextWindow();
    stream(wordAudio(kTwoSeconds, wordPerStretch(1, 62)));
    waitUntilHeld();

    // reset() blocks until the held window finishes, so it runs on its own thread.
    std::thread resetting([this] { manager_->reset(); });
    // The transcripts are emptied before the reset waits for the window.
    while (!manager_->volatileTranscript().empty()) {
        std::this_thread::yield();
    }
    // Lets the window finish, after which reset() returns.
    release();
    resetting.join();
    EXPECT_EQ(nextUpdate().text, "w62");
    // The window finished after the transcripts were emptied.
    EXPECT_EQ(manager_->volatileTranscript(), "w62");

    // The window moved the centre on by one chunk from the reset's 0, so the
    // next window takes 4 s of the new audio at once.
    stream(wordAudio(2 * kTwoSeconds, wordPerStretch(2, 63)));
    // Both new stretches come back as one text and one update; tryNext() then finds nothing more
    // queued.
    EXPECT_EQ(manager_->finish(), "w63 w64");
    EXPECT_EQ(nextUpdate().text, "w63 w64");
    EXPECT_EQ(updates_->tryNext(), std::nullopt);
}

TEST_F(SlidingWindowTest, FinishDuringAWindowStillRecognisesWhatWasQueued)
{
    start(twoSecondWindows());
    // Holds the first window so finish() is called while it is in flight.
    holdNextWindow();
    stream(wordAudio(2 * kTwoSeconds, wordPerStretch(2, 71)));
    waitUntilHeld();
    std::string text;
    // finish() waits for the held window, so it runs on another thread until release().
    std::thread finishing([this, &text] { text = manager_->finish(); });
    release();
    finishing.join();
    // Both the held window's w71 and the queued second stretch's w72 are recognised.
    EXPECT_EQ(text, "w71 w72");
}

TEST_F(SlidingWindowTest, CancelDuringAWindowDropsTheQueueAndTheUpdateButFinishesTheWindow)
{
    start(twoSecondWindows());
    holdNextWindow();
    stream(wordAudio(2 * kTwoSeconds, wordPerStretch(2, 81)));
    waitUntilHeld();
    // Cancelled while the first window is still held at the encoder.
    manager_->cancel();
    // The update stream ends before release(), so the held window's update never reaches it.
    EXPECT_EQ(updates_->next(), std::nullopt);
    release();
    // Only w81 from the held window comes back; the cancel dropped the queued second stretch.
    EXPECT_EQ(manager_->finish(), "w81");
    EXPECT_EQ(manager_->volatileTranscript(), "w81");
    EXPECT_THAT(log_.messages(), Contains("StreamingAsrManager cancelled"));
}

TEST_F(SlidingWindowTest, AMinuteOfStreamingReachesTheFinalTextWordForWordInWindowOrder)
{
    // A word every 0.48 s: the 4 s the windows share hold 8, within the 12
    // the recogniser removes again.
    const auto words = evenlySpacedWords(120, 6400, 7680, 101);
    start(StreamingAsrConfig::streaming());
    stream(wordAudio(60 * 16000, words));
    EXPECT_EQ(manager_->finish(), textOf(words));

    std::vector<int> published;
    double lastStart = -1;
    // Drains every queued update. The token ids, joined in arrival order, must equal the planted
    // ids, so no word is lost or repeated where windows overlap. Each start time must also exceed
    // the one before.
    while (const auto update = updates_->tryNext()) {
        published.insert(published.end(), update->tokenIds.begin(), update->tokenIds.end());
        for (const TokenTiming& timing : update->tokenTimings) {
            EXPECT_GT(timing.startTime, lastStart);
            lastStart = timing.startTime;
        }
    }
    std::vector<int> planted;
    for (const PlantedWord& word : words) {
        planted.push_back(word.tokenId);
    }
    EXPECT_EQ(published, planted);
}

} // namespace Murmuro
