/*
 * Tests VadManager: its constants and error texts, how each chunk is cut or extended to 4096
 * samples behind a 64-sample context, how the states are padded, and the voice threshold. Scripted
 * models record exactly what the manager feeds them, and a small TorchScript model shows the state
 * carried from chunk to chunk. Further tests cover failures and cancellation mid-signal, output
 * lookup by name, the per-manager pooled input arrays under concurrent calls, conversion of files
 * and buffers to 16 kHz, and loading cached models from a sandboxed data directory. One test
 * reruns this executable in a comma-decimal locale to check how the load time is formatted.
 */
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/streaming/VadManager.h"
#include "Murmuro/streaming/tests/VadTestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/testing/ChildEnvironment.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <thread>

namespace {

using Murmuro::VadConfig;
using Murmuro::VadError;
using Murmuro::VadErrorKind;
using Murmuro::VadManager;
using Murmuro::VadResult;
using Murmuro::VadState;
using Murmuro::testing::ProbabilityScript;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::vadErrorOf;
using Murmuro::testing::VadTestModels;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using ProbabilityOutput = VadTestModels::ProbabilityOutput;
using ::testing::Contains;
using ::testing::MatchesRegex;

// Each sample is distinct, offset + i * 1e-4, so any shift, cut or misplaced context shows up as a
// mismatch.
std::vector<float> ramp(std::size_t count, float offset = 0.0f)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = offset + static_cast<float>(i) * 1e-4f;
    }
    return samples;
}

// Requires from + count <= values.size().
std::vector<float> slice(const std::vector<float>& values, std::size_t from, std::size_t count)
{
    return std::vector<float>(values.begin() + from, values.begin() + from + count);
}

// The model state is two 128-value vectors plus a 64-sample audio context, all zero at the start.
TEST(VadRecords, ConstantsDefaultsAndTheStartState)
{
    EXPECT_EQ(VadManager::sampleRate, 16000);
    EXPECT_EQ(VadManager::chunkSize, 4096);
    EXPECT_EQ(VadState::contextLength, 64);
    const VadConfig config = VadConfig::defaultConfig();
    EXPECT_EQ(config.defaultThreshold, 0.85f);
    EXPECT_FALSE(config.debugMode);
    EXPECT_EQ(config.computeUnits, Platform::ml::ComputeUnits::cpuAndNeuralEngine);
    const VadState initial = VadState::initial();
    EXPECT_EQ(initial.hiddenState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(initial.cellState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(initial.context, std::vector<float>(64, 0.0f));
}

// what() adds the "Model processing failed: " prefix while message() holds only the detail, and
// errors with different details compare unequal.
TEST(VadError, DescriptionsAndMessages)
{
    EXPECT_STREQ(VadError::modelProcessingFailed("boom").what(), "Model processing failed: boom");
    EXPECT_EQ(VadError::modelProcessingFailed("boom").message(), "boom");
    EXPECT_STREQ(VadError::notInitialized().what(), "VAD system not initialized");
    EXPECT_STREQ(VadError::modelLoadingFailed().what(), "Failed to load VAD model");
    EXPECT_NE(VadError::modelProcessingFailed("a"), VadError::modelProcessingFailed("b"));
}

// Without a model, only the whole-signal calls accept empty input and return nothing. processChunk
// fails even on an empty chunk, and every call fails with any sample.
TEST(VadManagerWithoutModel, EmptyInputNeedsNoModelAndAnythingElseFails)
{
    VadManager manager(VadManager::skipModelLoading);
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_TRUE(manager.processAudioSamples({}).empty());
    EXPECT_TRUE(manager.segmentSpeech(std::vector<float> {}).empty());
    const std::vector<float> one { 0.5f };
    for (const auto& action : std::vector<std::function<void()>> {
             [&] { manager.processAudioSamples(one); },
             [&] { manager.processChunk(one); },
             [&] { manager.processChunk({}); },
             [&] { manager.processStreamingChunk(one, manager.makeStreamState()); },
             [&] { manager.segmentSpeechAudio(one); },
         }) {
        const VadError error = vadErrorOf(action);
        EXPECT_EQ(error.kind(), VadErrorKind::notInitialized);
        EXPECT_STREQ(error.what(), "VAD system not initialized");
    }
}

// What the model is given for a chunk of each length: the chunk is cut to
// 4096 samples or extended with its last one, and the next context is the
// end of what the model saw.
TEST(VadManagerChunks, AreShapedTo4096SamplesBehindTheContext)
{
    // Every model input is 4160 = 64 context + 4096 chunk samples. For example, the 1000-sample
    // chunk is followed by 3096 copies of its last sample, and the empty chunk becomes 4096 zeros.
    // The next context is the fed chunk's samples 4032 to 4095, not the raw input.
    struct Case {
        const char* name;
        std::vector<float> chunk;
        std::vector<float> expectedChunk;
    };
    const std::vector<float> exact = ramp(4096, 0.1f);
    const std::vector<float> longer = ramp(5000, 0.2f);
    const std::vector<float> shorter = ramp(1000, 0.3f);
    std::vector<float> extended = shorter;
    extended.resize(4096, shorter.back());
    const std::vector<Case> cases {
        { "exact", exact, exact },
        { "longer", longer, slice(longer, 0, 4096) },
        { "shorter", shorter, extended },
        { "empty", {}, std::vector<float>(4096, 0.0f) },
    };
    for (const Case& c : cases) {
        ProbabilityScript script({ 0.5f });
        VadManager manager(VadConfig {}, script.model());
        VadState state = VadState::initial();
        state.context = ramp(64, 7.0f);
        const VadResult result = manager.processChunk(c.chunk, state);
        ASSERT_EQ(script.audioInputs().size(), 1u) << c.name;
        const std::vector<float> fed = script.audioInputs()[0];
        ASSERT_EQ(fed.size(), 4160u) << c.name;
        EXPECT_EQ(slice(fed, 0, 64), state.context) << c.name;
        EXPECT_EQ(slice(fed, 64, 4096), c.expectedChunk) << c.name;
        EXPECT_EQ(result.outputState.context, slice(c.expectedChunk, 4032, 64)) << c.name;
    }
}

// A 100-value hidden state gets 28 trailing zeros, and a 200-value one keeps its first 128. The
// 10-sample context is zero-padded at its end to 64.
TEST(VadManagerChunks, ShortStatesAreZeroPaddedAndLongOnesCut)
{
    for (const std::size_t length : { 100u, 128u, 200u }) {
        ProbabilityScript script({ 0.5f });
        VadManager manager(VadConfig {}, script.model());
        VadState state = VadState::initial();
        state.hiddenState = ramp(length, 1.0f);
        state.context = ramp(10, 3.0f);
        manager.processChunk(ramp(4096), state);
        std::vector<float> expectedHidden = slice(state.hiddenState, 0, std::min<std::size_t>(length, 128));
        expectedHidden.resize(128, 0.0f);
        EXPECT_EQ(script.hiddenInputs().at(0), expectedHidden) << length;
        std::vector<float> expectedContext = state.context;
        expectedContext.resize(64, 0.0f);
        EXPECT_EQ(slice(script.audioInputs().at(0), 0, 64), expectedContext) << length;
    }
}

// The comparison is at-or-above the default 0.85, so the float just below it is silence. NaN is
// silence too, since it compares false.
TEST(VadManagerChunks, AProbabilityAtTheThresholdIsVoice)
{
    struct Case {
        float probability;
        bool voice;
    };
    for (const Case& c : { Case { 0.85f, true }, Case { std::nextafter(0.85f, 0.0f), false }, Case { 1.0f, true },
             Case { std::numeric_limits<float>::quiet_NaN(), false } }) {
        ProbabilityScript script({ c.probability });
        VadManager manager(VadConfig {}, script.model());
        const VadResult result = manager.processChunk(ramp(4096));
        EXPECT_EQ(result.isVoiceActive, c.voice) << c.probability;
        EXPECT_GE(result.processingTime, 0.0);
    }
}

// The TorchScript model runs through the real runtime: its hidden state
// counts calls and its cell state shows the context it was handed.
TEST(VadManagerSignals, AreCutInto4096SampleChunksWithTheStateCarried)
{
    // The chunk count is the sample count divided by 4096, rounded up: 10000 gives 3, 4097 gives
    // 2, and 1 gives 1. The TorchScript model makes the hidden state equal the call number k + 1
    // and cellState[0] equal the sum of the context it got. Chained over the previous chunk's
    // output context (zeros for the first chunk), these checks show the state is carried.
    VadManager manager(VadConfig {}, VadTestModels::load());
    struct Case {
        std::size_t samples;
        std::size_t chunks;
    };
    for (const Case& c : { Case { 10000, 3 }, Case { 8192, 2 }, Case { 4097, 2 }, Case { 1, 1 } }) {
        const std::vector<float> samples = ramp(c.samples, 0.01f);
        const std::vector<VadResult> results = manager.processAudioSamples(samples);
        ASSERT_EQ(results.size(), c.chunks) << c.samples;
        for (std::size_t k = 0; k < results.size(); ++k) {
            const VadState& out = results[k].outputState;
            EXPECT_EQ(out.hiddenState, std::vector<float>(128, static_cast<float>(k + 1))) << c.samples;
            const std::vector<float> previousContext
                = k == 0 ? std::vector<float>(64, 0.0f) : results[k - 1].outputState.context;
            EXPECT_FLOAT_EQ(out.cellState[0], std::accumulate(previousContext.begin(), previousContext.end(), 0.0f))
                << c.samples << " chunk " << k;
        }
        // The last chunk's context: its last 64 samples, or copies of the
        // last sample when it was short.
        const std::size_t lastStart = (c.chunks - 1) * 4096;
        // For 8192 samples the last chunk is already 4096 long and the resize does nothing. For
        // 10000 it pads the 1808-sample remainder.
        std::vector<float> lastChunk(samples.begin() + lastStart, samples.end());
        lastChunk.resize(4096, samples.back());
        EXPECT_EQ(results.back().outputState.context, slice(lastChunk, 4032, 64)) << c.samples;
    }
    const auto loud = manager.processAudioSamples(VadTestModels::tone(0.1f, 4096));
    EXPECT_NEAR(loud.at(0).probability, VadTestModels::probabilityOfTone(0.1f), 1e-5);
    EXPECT_TRUE(loud.at(0).isVoiceActive);
}

TEST(VadManagerSignals, TheThirdChunkOf10000SamplesIsTheRemainderExtended)
{
    ProbabilityScript script({ 0.1f });
    VadManager manager(VadConfig {}, script.model());
    const std::vector<float> samples = ramp(10000);
    ASSERT_EQ(manager.processAudioSamples(samples).size(), 3u);
    const auto inputs = script.audioInputs();
    ASSERT_EQ(inputs.size(), 3u);
    std::vector<float> third(samples.begin() + 8192, samples.end());
    ASSERT_EQ(third.size(), 1808u);
    third.resize(4096, samples.back());
    EXPECT_EQ(slice(inputs[2], 64, 4096), third);
    // The second input's context is the first chunk's samples 4032 to 4095.
    EXPECT_EQ(slice(inputs[1], 0, 64), slice(samples, 4032, 64));
    // The manager reuses its three pooled arrays for every call.
    const auto addresses = script.audioInputAddresses();
    // The first and third calls get the same array address, so the pooled array is reused.
    EXPECT_EQ(addresses[0], addresses[2]);
}

TEST(VadManagerSignals, AFailureMidwayReturnsNothingAndTheManagerStaysUsable)
{
    int calls = 0;
    // The model fails on its second call only. With 12288 samples, that is the middle of three
    // chunks.
    const auto model = std::make_shared<ScriptedModel>([&](const Platform::ml::FeatureProvider&) -> FeatureMap {
        if (++calls == 2) {
            throw Platform::PlatformError("MLModel", 7, "the prediction broke");
        }
        return FeatureMap { { "vad_output", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1 }, 0.9)) },
            { "new_hidden_state", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 128 }, 0)) },
            { "new_cell_state", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 128 }, 0)) } };
    });
    VadManager manager(VadConfig {}, model);
    // The platform error's what() becomes the VadError message. The call count stops at 2, so the
    // third chunk never runs and no partial results are returned.
    const VadError error = vadErrorOf([&] { manager.processAudioSamples(ramp(12288)); });
    EXPECT_EQ(error.kind(), VadErrorKind::modelProcessingFailed);
    EXPECT_EQ(error.message(), Platform::PlatformError("MLModel", 7, "the prediction broke").what());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(manager.processAudioSamples(ramp(4096)).size(), 1u);
}

// A token cancelled before the call stops both paths before any model input. The error comes out
// as CancellationError, not as a processing failure.
TEST(VadManagerSignals, ACancelledTokenIsNotAModelFailure)
{
    ProbabilityScript script({ 0.1f });
    VadManager manager(VadConfig {}, script.model());
    Platform::CancellationSource source;
    source.cancel();
    EXPECT_THROW(manager.processAudioSamples(ramp(9000), source.token()), Platform::CancellationError);
    EXPECT_THROW(manager.processChunk(ramp(10), std::nullopt, source.token()), Platform::CancellationError);
    EXPECT_TRUE(script.audioInputs().empty());
}

// Outputs found by exact name, then by a name that contains the candidate
// in any case; whatever is missing or too short is a processing failure.
TEST(VadManagerOutputs, AreFoundByNameOrRefused)
{
    struct Case {
        const char* name;
        ProbabilityOutput output;
        std::int64_t stateLength;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases {
        { "named", ProbabilityOutput::named, 128, std::nullopt },
        { "suffixed", ProbabilityOutput::suffixed, 128, std::nullopt },
        { "missing", ProbabilityOutput::missing, 128, "Model processing failed: No VAD output" },
        { "short states", ProbabilityOutput::named, 100,
            "Model processing failed: New hidden state output holds 100 values, expected at least 128" },
    };
    for (const Case& c : cases) {
        VadManager manager(VadConfig {}, VadTestModels::load(c.output, c.stateLength));
        if (!c.message) {
            const VadResult result = manager.processChunk(VadTestModels::tone(0.1f, 4096));
            EXPECT_NEAR(result.probability, VadTestModels::probabilityOfTone(0.1f), 1e-5) << c.name;
            continue;
        }
        const VadError error = vadErrorOf([&] { manager.processChunk(VadTestModels::tone(0.1f, 4096)); });
        EXPECT_EQ(error.kind(), VadErrorKind::modelProcessingFailed) << c.name;
        EXPECT_EQ(error.message(), *c.message) << c.name;
        EXPECT_EQ(error.errorDescription(), "Model processing failed: " + *c.message) << c.name;
    }
}

// "a_vad_output" also contains "vad_output", but the exact name wins, as the 0.9 result shows.
// Both new states are then required, and each missing one has its own log line and error.
TEST(VadManagerOutputs, ExactNamesComeFirstAndEachStateIsRequired)
{
    const auto array = [](double value, std::int64_t count) {
        return FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, count }, value));
    };
    const FeatureMap complete { { "a_vad_output", array(0.2, 1) }, { "vad_output", array(0.9, 1) },
        { "new_hidden_state", array(1, 128) }, { "new_cell_state", array(2, 128) } };
    {
        VadManager manager(VadConfig {}, std::make_shared<ScriptedModel>([&](const auto&) { return complete; }));
        const VadResult result = manager.processChunk(ramp(4096));
        EXPECT_FLOAT_EQ(result.probability, 0.9f);
        EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 2.0f));
    }
    struct Case {
        const char* removed;
        const char* log;
        const char* message;
    };
    for (const Case& c :
        { Case { "new_hidden_state", "No new hidden state output found", "No new hidden state output" },
            Case { "new_cell_state", "No new cell state output found", "No new cell state output" } }) {
        FeatureMap outputs = complete;
        outputs.erase(c.removed);
        Murmuro::testing::SystemLogRecorder log("VadManager");
        VadManager manager(VadConfig {}, std::make_shared<ScriptedModel>([&](const auto&) { return outputs; }));
        const VadError error = vadErrorOf([&] { manager.processChunk(ramp(4096)); });
        EXPECT_EQ(error.message(), std::string("Model processing failed: ") + c.message) << c.removed;
        const auto messages = log.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.log), messages.end()) << c.removed;
    }
}

// One model shared by two managers still sees two arrays, and the first manager gets its own array
// back on its third call.
TEST(VadManagerPools, TwoManagersOnOneModelKeepTheirOwnArrays)
{
    ProbabilityScript script({ 0.5f });
    const auto model = script.model();
    VadManager first(VadConfig {}, model);
    VadManager second(VadConfig {}, model);
    first.processChunk(ramp(4096));
    second.processChunk(ramp(4096));
    first.processChunk(ramp(4096));
    const auto addresses = script.audioInputAddresses();
    EXPECT_NE(addresses[0], addresses[1]);
    EXPECT_EQ(addresses[0], addresses[2]);
}

// Calls from several threads share the pooled input arrays: each model call
// must see only its own chunk for the whole prediction.
TEST(VadManagerPools, ConcurrentCallsNeverMixTheirInputs)
{
    std::atomic<int> mixed { 0 };
    // The model compares the chunk's first and last samples (indices 64 and 4159) between yields.
    // A difference means another thread rewrote the array during this prediction. It returns the
    // first sample as the probability, so each thread can also check that it got its own value
    // back.
    const auto model = std::make_shared<ScriptedModel>([&](const Platform::ml::FeatureProvider& input) {
        const auto audio = input.featureValue("audio_input")->multiArrayValue();
        const double first = audio.value(64);
        for (int i = 0; i < 50; ++i) {
            std::this_thread::yield();
            if (audio.value(64 + 4095) != first) {
                ++mixed;
            }
        }
        return FeatureMap { { "vad_output", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1 }, first)) },
            { "new_hidden_state", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 128 }, 0)) },
            { "new_cell_state", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 128 }, 0)) } };
    });
    VadManager manager(VadConfig {}, model);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&manager, t] {
            const std::vector<float> chunk(4096, static_cast<float>(t + 1) / 8.0f);
            for (int i = 0; i < 40; ++i) {
                EXPECT_FLOAT_EQ(manager.processChunk(chunk).probability, static_cast<float>(t + 1) / 8.0f);
            }
        });
    }
    // Clearing the jthreads joins them, so every call has ended before `mixed` is read.
    threads.clear();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(VadManagerSources, FilesAndBuffersAreConvertedTo16Kilohertz)
{
    VadManager manager(VadConfig {}, VadTestModels::load());
    ScratchDirectory folder;
    const auto file = folder / "tone.wav";
    const auto bytes = Murmuro::AudioWAV::data(VadTestModels::tone(0.1f, 48000), 48000);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One second at 48 kHz becomes 16000 samples, and 16000 / 4096 rounds up to 4 chunks.
    EXPECT_EQ(manager.process(file).size(), 4u); // 16000 samples
    EXPECT_THROW(manager.process(folder / "missing.wav"), Platform::PlatformError);

    // 5000 samples give 2 chunks. The second chunk's 904 samples are all 0.25 and are extended
    // with 0.25, so its context is 64 values of 0.25. The plain vector path must give the same
    // results.
    Platform::audio::PCMBuffer buffer(Murmuro::AudioConverter::defaultTargetFormat(), 5000);
    buffer.setFrameLength(5000);
    std::fill_n(buffer.floatChannelData()[0], 5000, 0.25f);
    const auto results = manager.process(buffer);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].outputState.context, std::vector<float>(64, 0.25f));
    const auto direct = manager.process(std::vector<float>(5000, 0.25f));
    ASSERT_EQ(direct.size(), results.size());
    for (std::size_t k = 0; k < direct.size(); ++k) {
        EXPECT_EQ(direct[k].probability, results[k].probability) << k;
        EXPECT_EQ(direct[k].outputState, results[k].outputState) << k;
    }
}

// The model directory and the hub live in a sandbox.
class VadModelLoading : public Murmuro::testing::ModelHubTest {
protected:
    // Pointing XDG_DATA_HOME into the sandbox makes the default base sandbox_/data/Murmuro, as the
    // first write below relies on.
    VadModelLoading()
        : ModelHubTest("vad-models")
    {
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    }

    static std::filesystem::path modelFolder(const std::filesystem::path& base)
    {
        return base / "Models" / "silero-vad-coreml" / "silero-vad-unified-256ms-v6.0.0.mlmodelc";
    }
};

TEST_F(VadModelLoading, ACachedModelLoadsFromTheDefaultOrTheGivenBase)
{
    VadTestModels::write(modelFolder(sandbox_ / "data" / "Murmuro"));
    VadTestModels::write(modelFolder(sandbox_ / "elsewhere"));
    Murmuro::testing::SystemLogRecorder log("VadManager");
    VadConfig config;
    config.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    config.defaultThreshold = 0.4f;
    for (const std::optional<std::filesystem::path>& base :
        { std::optional<std::filesystem::path> {}, std::optional(sandbox_ / "elsewhere") }) {
        VadManager manager = base ? VadManager::create(config, *base) : VadManager::create(config);
        EXPECT_TRUE(manager.isAvailable());
        EXPECT_EQ(manager.currentConfig(), config);
        EXPECT_TRUE(manager.processChunk(VadTestModels::tone(0.01f, 4096)).isVoiceActive);
    }
    EXPECT_TRUE(hub_.requestedPaths().empty());
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "VAD model loaded successfully"), 2);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                  [](const std::string& m) { return m.starts_with("VAD system initialized in ") && m.ends_with("s"); }),
        2);
}

// Its presence in the environment marks a run as the locale child below.
constexpr const char* kCommaLocaleChild = "CORVALE_VAD_COMMA_LOCALE_CHILD";

// Runs a program to its end: its exit status, or -1 when it did not start or
// end normally. `environment` null passes this process's own.
int runToEnd(std::vector<std::string> arguments, char** environment = nullptr)
{
    // The pointers refer to the by-value `arguments`, which outlives the spawn. posix_spawnp looks
    // argv[0] up on PATH, and a child killed by a signal counts as -1.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environment ? environment : environ) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The child of the test below (disabled, so that only that test runs it): its
// C library writes numbers with a decimal comma.
TEST(VadLoadTimeChild, DISABLED_IsLoggedWithADecimalPoint)
{
    if (!Platform::Environment::value(kCommaLocaleChild)) {
        GTEST_SKIP() << "Run by VadLoadTime.IsLoggedWithADecimalPointWhateverTheLocale only.";
    }
    // The snprintf probe confirms that the comma locale is really in force before the log is
    // checked.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");

    ScratchDirectory base;
    VadTestModels::write(base / "Models" / "silero-vad-coreml" / "silero-vad-unified-256ms-v6.0.0.mlmodelc");
    Murmuro::testing::SystemLogRecorder log("VadManager");
    VadConfig config;
    config.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    VadManager::create(config, base.path());
    // The timing must use a decimal point and two decimals whatever the locale.
    EXPECT_THAT(log.messages(), Contains(MatchesRegex("VAD system initialized in [0-9]+\\.[0-9][0-9]s")));
}

TEST(VadLoadTime, IsLoggedWithADecimalPointWhateverTheLocale)
{
    // A German locale compiled here, so that none need be installed.
    ScratchDirectory locales;
    // localedef writes the compiled locale into the scratch folder. LOCPATH then points the
    // child's C library there.
    if (runToEnd({ "localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string() }) != 0) {
        GTEST_SKIP() << "localedef cannot compile de_DE here (its sources come with the locales package)";
    }
    Platform::testing::ChildEnvironment environment(
        { "LOCPATH=" + locales.path().string(), std::string(kCommaLocaleChild) + "=1" });
    // Reruns this same executable, selecting only the disabled child test and forcing it to run.
    EXPECT_EQ(runToEnd({ std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=VadLoadTimeChild.*",
                           "--gtest_also_run_disabled_tests", "--gtest_brief=1" },
                  environment.envp()),
        0);
}

TEST_F(VadModelLoading, TheLoadersErrorPassesThroughUnchanged)
{
    // The same load is first made directly against the empty hub to capture the loader's own error
    // text.
    std::string expected;
    try {
        Murmuro::DownloadUtils::loadModels(Murmuro::Repo::vad, { "silero-vad-unified-256ms-v6.0.0.mlmodelc" },
            sandbox_ / "probe" / "Models", Platform::ml::ComputeUnits::cpuOnly, std::nullopt, {});
        FAIL() << "the hub holds no model";
    } catch (const std::exception& error) {
        expected = error.what();
    }
    // The VadError handler comes first, so a wrapped error is reported as a replacement before the
    // general handler can match it.
    try {
        VadManager::create(VadConfig {}, sandbox_ / "base");
        FAIL() << "the hub holds no model";
    } catch (const VadError& error) {
        FAIL() << "the loader's error was replaced: " << error.what();
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

} // namespace
