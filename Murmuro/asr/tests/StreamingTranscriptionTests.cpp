/*
 * Tests the recogniser's streaming paths over scripted level-coded models. They cover removing a
 * window's tokens that repeat the previous window's tail, and padding of a stream's first live
 * window. They also cover per-source decoder state carried between live windows and left intact
 * when a window fails. Finally they cover the file road, which streams long files through a
 * temporary raw file while reporting progress. The fixture points TMPDIR at its own folder so
 * temporary files can be counted, and captures the ASR logger's debug lines. Through preprocessor
 * hooks it records each window's audio_length and how many temporary files exist while that window
 * runs.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

using namespace Murmuro;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::TransducerTestModels;
using Platform::ml::FeatureProvider;
using Platform::ml::MultiArray;

namespace {

namespace fs = std::filesystem;
using Hooks = TransducerTestModels::Hooks;
using Planted = TransducerTestModels::PlantedToken;

std::vector<double> bufferedValues(const ProgressEmitter::Stream& stream)
{
    std::vector<double> values;
    while (const auto value = stream.tryNext()) {
        values.push_back(*value);
    }
    return values;
}

// Copies the values into a new array, so the snapshot keeps them even if the state's own arrays
// are written afterwards.
MultiArray contentsOf(const MultiArray& array)
{
    MultiArray copy(array.shape(), array.dataType());
    copy.copyData(array);
    return copy;
}

// Compares element by element by flat index. Arrays of different counts are unequal, and shapes
// are otherwise ignored.
bool sameContents(const MultiArray& a, const MultiArray& b)
{
    if (a.count() != b.count()) {
        return false;
    }
    for (std::int64_t i = 0; i < a.count(); ++i) {
        if (a.value(i) != b.value(i)) {
            return false;
        }
    }
    return true;
}

// A recogniser over the scripted level-coded models whose temporary files go
// to a folder of the test's own, with the debug lines of the "ASR" logger
// captured.
class StreamingTranscriptionTest : public ::testing::Test {
protected:
    StreamingTranscriptionTest()
    {
        fs::create_directories(temporaryFolder);
        environment.set("TMPDIR", temporaryFolder.string());
        // Only debug lines from the ASR category are kept, so each case can compare the exact
        // lines the deduplication logs.
        AppLogger::setSystemLogSink({
            [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
            [this](const std::string&, const std::string& category, AppLogger::SystemLogType type,
                const std::string& message) {
                if (category == "ASR" && type == AppLogger::SystemLogType::debug) {
                    debugLines.push_back(message);
                }
            },
        });
    }

    ~StreamingTranscriptionTest() override
    {
        AppLogger::setSystemLogSink({});
        fs::remove_all(temporaryFolder);
        fs::remove_all(filesFolder);
    }

    // Counts the recogniser's temporary files present whenever a window runs.
    Hooks observingHooks()
    {
        Hooks hooks;
        // Runs on each window's preprocessor call, so the file count shows whether the temporary
        // file existed while that window ran.
        hooks.preprocessor = [this](const FeatureProvider& inputs) {
            audioLengths.push_back(static_cast<int>(ScriptedModel::inputValue(inputs, "audio_length")));
            temporaryFilesDuringWindows.push_back(temporaryFileCount());
        };
        return hooks;
    }

    int temporaryFileCount() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(temporaryFolder)) {
            const std::string name = entry.path().filename().string();
            // Only raw files with the recogniser's prefix are counted.
            count += name.starts_with("murmuro-streaming-") && name.ends_with(".raw") ? 1 : 0;
        }
        return count;
    }

    fs::path audioFile(const std::vector<float>& samples)
    {
        fs::create_directories(filesFolder);
        // Numbers each file, so the cases within one test never overwrite each other's audio.
        const fs::path path = filesFolder / ("audio-" + std::to_string(++files) + ".wav");
        TransducerTestModels::writeWavFile(path, samples);
        return path;
    }

    const fs::path temporaryFolder
        = fs::temp_directory_path() / ("murmuro-asr-tmp-" + Platform::Uuid::random().uuidString());
    const fs::path filesFolder
        = fs::temp_directory_path() / ("murmuro-asr-files-" + Platform::Uuid::random().uuidString());
    Murmuro::testing::ScopedEnvironment environment;
    std::vector<std::string> debugLines;
    std::vector<int> audioLengths;
    std::vector<int> temporaryFilesDuringWindows;
    int files = 0;
    AsrManager manager;
};

} // namespace

TEST_F(StreamingTranscriptionTest, RemovesTheRepeatOfThePreviousWindowsTail)
{
    // `late` puts the 50, 51 pair at positions 20 and 21, just out of reach. `lastReachable` puts
    // it at 19 and 20, the last start that is found, with 52 after it.
    std::vector<int> late(20, 99);
    late.insert(late.end(), { 50, 51 });
    std::vector<int> lastReachable(19, 99);
    lastReachable.insert(lastReachable.end(), { 50, 51, 52 });
    const struct {
        const char* name;
        std::vector<int> previous;
        std::vector<int> current;
        int maxOverlap;
        TokenDeduplicationResult expected;
        std::vector<std::string> debugLines;
    } cases[] = {
        { "exact suffix-prefix overlap", { 1, 5, 6, 7 }, { 6, 7, 8 }, 12, { { 8 }, 2 },
            { "Found exact suffix-prefix overlap of length 2: [6, 7]" } },
        { "duplicate run inside the window", { 1, 2, 3, 4 }, { 9, 3, 4, 5 }, 12, { { 5 }, 3 },
            { "Found duplicate sequence length=2 at currStart=1: [3, 4] (boundarySearch=20)" } },
        { "shared boundary token only", { 20, 7883 }, { 7883, 10, 11 }, 12, { { 10, 11 }, 1 }, {} },
        { "boundary token leaves one current token", { 1, 7952 }, { 7952, 3 }, 12, { { 3 }, 1 }, {} },
        { "a token other than the boundary ones stays", { 1, 5 }, { 5, 9 }, 12, { { 5, 9 }, 0 }, {} },
        { "one previous token", { 6 }, { 6, 7 }, 12, { { 6, 7 }, 0 }, {} },
        { "maxOverlap below 2", { 6, 7 }, { 6, 7 }, 1, { { 6, 7 }, 0 }, {} },
        { "a match at position 20 is out of reach", { 1, 50, 51 }, late, 12, { late, 0 }, {} },
        { "a match at position 19 is found", { 1, 50, 51 }, lastReachable, 12, { { 52 }, 21 },
            { "Found duplicate sequence length=2 at currStart=19: [50, 51] (boundarySearch=20)" } },
        { "only the last 15 previous tokens are searched",
            { 70, 71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, { 70, 71, 80 }, 12, { { 70, 71, 80 }, 0 },
            {} },
    };
    // In the first case the previous tail [6, 7] equals the current head, so 2 tokens go and [8]
    // is left. In the second, [3, 4] is found starting at index 1, so indices 0 to 2 are dropped
    // (3 removed) and [5] is kept. The two boundary-id cases drop only the leading token equal to
    // the previous last one, while id 5 is kept. The position-19 case removes 21 tokens,
    // everything up to and including the pair. In the last case 70 and 71 sit outside the final 15
    // previous tokens, so nothing matches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        debugLines.clear();
        EXPECT_EQ(manager.removeDuplicateTokenSequence(c.previous, c.current, c.maxOverlap), c.expected);
        EXPECT_EQ(debugLines, c.debugLines);
    }
}

TEST_F(StreamingTranscriptionTest, PadsOnlyAStreamsFirstWindowToWholeFrames)
{
    manager.initialize(TransducerTestModels::scripted(observingHooks()));
    const struct {
        int samples;
        std::vector<int> previousTokens;
        int realLength;
    } cases[] = {
        { 16001, {}, 16640 },
        { 16001, { 1 }, 16001 },
        { 240000, {}, 240000 },
    };
    // A first window of 16001 samples is reported as 16640, which is 13 frames of 1280 samples.
    // With previous tokens, the same window keeps its real length. A full 240000-sample first
    // window is not padded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        audioLengths.clear();
        manager.transcribeStreamingChunk(
            std::vector<float>(static_cast<std::size_t>(c.samples)), AudioSource::microphone, c.previousTokens, false);
        EXPECT_EQ(audioLengths, std::vector<int> { c.realLength });
    }
}

TEST_F(StreamingTranscriptionTest, LiveWindowsCarryTheirSourcesStateAndDropTheRepeatedTail)
{
    manager.initialize(TransducerTestModels::scripted());
    const auto first = TransducerTestModels::levelCodedAudio(240000, { { 3, 5 }, { 10, 6 }, { 20, 7 } });
    const StreamingChunkResult firstResult
        = manager.transcribeStreamingChunk(first, AudioSource::microphone, {}, false);
    // On a fresh microphone stream all three tokens come back with their frames, each at
    // probability 0.9. The microphone state keeps the last token, while the system source's state
    // stays empty.
    EXPECT_EQ(firstResult, (StreamingChunkResult { { 5, 6, 7 }, { 3, 10, 20 }, { 0.9f, 0.9f, 0.9f }, 188 }));
    EXPECT_EQ(manager.microphoneDecoderState().lastToken, 7);
    EXPECT_EQ(manager.microphoneDecoderState().timeJump, 0);
    EXPECT_FALSE(manager.systemDecoderState().lastToken);

    // A carried time jump of 0 starts the next window at frame 25.
    const auto second = TransducerTestModels::levelCodedAudio(240000, { { 10, 4 }, { 30, 6 }, { 40, 7 }, { 50, 8 } });
    const StreamingChunkResult secondResult
        = manager.transcribeStreamingChunk(second, AudioSource::microphone, firstResult.tokens, true);
    // Token 4 at frame 10 comes before frame 25 and is skipped. Tokens 6 and 7 repeat the previous
    // window's tail and are removed, leaving only 8. With the flag set, the carried time jump ends
    // up unset.
    EXPECT_EQ(secondResult, (StreamingChunkResult { { 8 }, { 50 }, { 0.9f }, 188 }));
    EXPECT_EQ(manager.microphoneDecoderState().lastToken, 8);
    EXPECT_FALSE(manager.microphoneDecoderState().timeJump);
}

TEST_F(StreamingTranscriptionTest, AFailedLiveWindowLeavesTheSourcesStateUntouched)
{
    std::vector<double> storedHiddenDuringWindow;
    bool failing = false;
    Hooks hooks;
    // The hook records the stored hidden state at each joint call of the failing window. It throws
    // on the call for the frame coded for token 2.
    hooks.joint = [&](const FeatureProvider& inputs) {
        if (!failing) {
            return;
        }
        storedHiddenDuringWindow.push_back(manager.microphoneDecoderState().hiddenState.value(0));
        if (std::round(ScriptedModel::inputValue(inputs, "encoder_step") * 10000) == 2) {
            throw std::runtime_error("joint failed");
        }
    };
    manager.initialize(TransducerTestModels::scripted(hooks));
    manager.transcribeStreamingChunk(
        TransducerTestModels::levelCodedAudio(240000, { { 3, 5 } }), AudioSource::microphone, {}, false);
    // The arrays are snapshotted by value, because they are compared only after the failing
    // window.
    const TdtDecoderState before = manager.microphoneDecoderState();
    const MultiArray hiddenBefore = contentsOf(before.hiddenState);
    const MultiArray cellBefore = contentsOf(before.cellState);

    // Token 1 is emitted (a decoder step) before token 2's frame fails.
    failing = true;
    const auto audio = TransducerTestModels::levelCodedAudio(240000, { { 30, 1 }, { 40, 2 } });
    EXPECT_THROW(manager.transcribeStreamingChunk(audio, AudioSource::microphone, { 5 }, false), std::runtime_error);

    const TdtDecoderState& after = manager.microphoneDecoderState();
    EXPECT_TRUE(sameContents(after.hiddenState, hiddenBefore));
    EXPECT_TRUE(sameContents(after.cellState, cellBefore));
    EXPECT_EQ(after.lastToken, before.lastToken);
    EXPECT_EQ(after.timeJump, before.timeJump);
    ASSERT_TRUE(after.predictorOutput);
    // The storage pointer is the same, so the failed window did not install a new predictor
    // output.
    EXPECT_EQ(after.predictorOutput->dataPointer(), before.predictorOutput->dataPointer());
    // Nor was it written while the window ran.
    EXPECT_EQ(storedHiddenDuringWindow, std::vector<double>(storedHiddenDuringWindow.size(), hiddenBefore.value(0)));
}

TEST_F(StreamingTranscriptionTest, TheFileRoadChecksForModelsBeforeTouchingTheFile)
{
    try {
        // No models are loaded and the path does not exist, yet the error is notInitialized, so
        // the model check comes first.
        manager.transcribeStreaming(filesFolder / "missing.wav", AudioSource::microphone);
        FAIL() << "expected notInitialized";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
}

TEST_F(StreamingTranscriptionTest, TheFileRoadRefusesLessThanOneSecondAndLeavesNoTemporaryFile)
{
    manager.initialize(TransducerTestModels::scripted());
    // 8000 samples is half a second at 16000 samples per second.
    const fs::path file = audioFile(std::vector<float>(8000));
    try {
        manager.transcribeStreaming(file, AudioSource::microphone);
        FAIL() << "expected invalidAudioData";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::invalidAudioData);
    }
    EXPECT_EQ(temporaryFileCount(), 0);
}

TEST_F(StreamingTranscriptionTest, TheFileRoadReportsProgressWheneverItTakesMoreThanOneChunk)
{
    manager.initialize(TransducerTestModels::scripted(observingHooks()));
    const struct {
        std::int64_t samples;
        std::vector<int> audioLengths;
        std::vector<double> progress;
        bool sessionEnds;
    } cases[] = {
        { 160000, { 160000 }, { 0.0 }, false },
        // Two chunks although within one window: they get a session too.
        { 238081, { 238080, 33281 }, { 0.0, 238080.0 / 238081, 1.0 }, true },
        { 400000, { 238080, 195200 }, { 0.0, 0.5952, 1.0 }, true },
    };
    // 160000 samples fit one chunk, get no progress beyond the opening 0.0 and leave the session
    // open. 238081 samples exceed the 238080-sample first chunk by one, so a second chunk runs.
    // Each second chunk is its remainder plus the 33280 samples before it: 1 + 33280 = 33281, and
    // 161920 + 33280 = 195200. For 400000 samples, 0.5952 is 238080 / 400000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        audioLengths.clear();
        temporaryFilesDuringWindows.clear();
        const auto samples = TransducerTestModels::levelCodedAudio(c.samples, { { 20, 11 }, { 100, 12 } });
        const fs::path file = audioFile(samples);
        const ProgressEmitter::Stream stream = manager.transcriptionProgressStream();

        const ASRResult result = manager.transcribeStreaming(file, AudioSource::system);

        EXPECT_EQ(result.text, "w11 w12");
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(c.samples) / 16000);
        EXPECT_EQ(audioLengths, c.audioLengths);
        // Exactly one temporary raw file exists during every window, and none once the call
        // returns.
        EXPECT_EQ(temporaryFilesDuringWindows, std::vector<int>(c.audioLengths.size(), 1));
        EXPECT_EQ(temporaryFileCount(), 0);
        EXPECT_EQ(bufferedValues(stream), c.progress);
        EXPECT_EQ(stream.isTerminated(), c.sessionEnds);
        // The next consumer finds nothing stale: the same untouched session,
        // or a fresh one.
        const ProgressEmitter::Stream next = manager.transcriptionProgressStream();
        EXPECT_EQ(next == stream, !c.sessionEnds);
        EXPECT_EQ(bufferedValues(next), c.sessionEnds ? std::vector<double> { 0.0 } : std::vector<double> {});
    }
}

TEST_F(StreamingTranscriptionTest, AFailingFileRunRemovesItsTemporaryFileAndEndsTheProgressStream)
{
    int windows = 0;
    Hooks hooks;
    // Fails the second window's encoder, after the first chunk's progress has been reported.
    hooks.encoder = [&windows](const FeatureProvider&) {
        if (++windows == 2) {
            throw std::runtime_error("encoder failed in chunk 2");
        }
    };
    manager.initialize(TransducerTestModels::scripted(hooks));
    const fs::path file = audioFile(std::vector<float>(400000));
    const ProgressEmitter::Stream stream = manager.transcriptionProgressStream();

    EXPECT_THROW(manager.transcribeStreaming(file, AudioSource::microphone), std::runtime_error);

    EXPECT_EQ(temporaryFileCount(), 0);
    // The stream holds 0.0 and the first chunk's value, then the encoder's error ends it.
    EXPECT_EQ(stream.tryNext(), 0.0);
    EXPECT_EQ(stream.tryNext(), 0.5952);
    EXPECT_THROW(stream.tryNext(), std::runtime_error);
}

TEST_F(StreamingTranscriptionTest, FilesAboveTheStreamingThresholdTakeTheDiskBackedRoad)
{
    const struct {
        std::int64_t samples;
        bool streamingEnabled;
        bool diskBacked;
    } cases[] = {
        { 480000, true, false },
        { 480001, true, true },
        { 480001, false, false },
    };
    // 480000 samples stay in memory. One more sample, with streaming enabled, goes through the
    // temporary file. With streaming disabled even 480001 samples stay in memory. In every case
    // three windows run.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + (c.streamingEnabled ? " streaming" : " in memory"));
        ASRConfig config = ASRConfig::defaultConfig();
        config.streamingEnabled = c.streamingEnabled;
        AsrManager recogniser(config);
        recogniser.initialize(TransducerTestModels::scripted(observingHooks()));
        temporaryFilesDuringWindows.clear();
        const fs::path file = audioFile(TransducerTestModels::levelCodedAudio(c.samples, { { 300, 33 } }));

        const ASRResult result = recogniser.transcribe(file, AudioSource::microphone);

        EXPECT_EQ(result.text, "w33");
        // Each of the three windows sees the temporary file only on the disk-backed road, and no
        // file is left afterwards.
        EXPECT_EQ(temporaryFilesDuringWindows, std::vector<int>(3, c.diskBacked ? 1 : 0));
        EXPECT_EQ(temporaryFileCount(), 0);
    }
}
