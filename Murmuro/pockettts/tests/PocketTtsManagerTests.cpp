/*
 * Tests PocketTtsManager end to end against toy models written into a scratch repository.
 * prepared() builds the toy repository, with two voices and an encoder, once per suite. The
 * fixture copies that repository into each test's sandbox, so a test can add or replace files
 * without affecting the others. The tests check that synthesis only works between initialize and
 * cleanup, and that a failed synthesis to a file keeps the file that was there. They also cover
 * default voices, noise, voice cloning, and streamed frames matching one-shot synthesis.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsManager.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/PlatformError.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using Murmuro::PocketTtsManager;
using Murmuro::PocketTtsVoiceData;
using Murmuro::testing::PocketTtsTestModels;
using Murmuro::testing::SystemLogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The exact message every synthesis call throws before initialize or after cleanup.
const std::string notInitialized = "Model PocketTTS model not initialized not found";
// About 47 tokens each for the toy tokenizer (only a, b, c and spaces count),
// so the two sentences make two chunks.
const std::string toySentences = "Abc cab bca abc cab bca abc cab bca abc cab bca. "
                                 "Cab bca abc cab bca abc cab bca abc cab bca abc.";

// The toy models' latent for a step at position p with no noise: eight Euler
// steps towards p, as flow decoding takes them.
float toyLatent(float position)
{
    float latent = 0.0f;
    // Each step moves the latent an eighth of the way to the position, so after eight steps it is
    // position × (1 − 0.875^8), about 0.656 × position; being linear in position lets
    // expectToyLatents recover the position by division.
    for (int step = 0; step < 8; ++step) {
        latent = latent + (position - latent) * 0.125f;
    }
    return latent;
}

class PocketTtsManagerTests : public Murmuro::testing::ModelHubTest {
protected:
    PocketTtsManagerTests()
        : ModelHubTest("pockettts-manager")
    {
        std::filesystem::create_directories(repository.parent_path());
        // Each test gets its own copy of the suite's repository, so a test that adds files, such
        // as the encoder, changes only its copy.
        std::filesystem::copy(prepared() / "pocket-tts", repository, std::filesystem::copy_options::recursive);
    }

    // The toy repository with end of speech from position 7 on, so every
    // chunk here ends after its first step's tail (each toy step copies 25 MB
    // of caches); voices "alba" (one frame) and "marius" (two frames), and an
    // encoder; written once for the whole suite.
    static const std::filesystem::path& prepared()
    {
        // The folder lives until the program exits, so every test can copy from it.
        static const ScratchDirectory folder;
        // A static local is initialized once, so this lambda writes the repository on the first
        // call only and later calls just return the folder.
        [[maybe_unused]] static const bool written = [] {
            const auto repository = folder / "pocket-tts";
            PocketTtsTestModels::writeRepository(repository);
            std::filesystem::remove_all(repository / Murmuro::ModelNames::PocketTTS::flowlmStepFile);
            PocketTtsTestModels::writeFlowLMStep(repository / Murmuro::ModelNames::PocketTTS::flowlmStepFile, 10);
            Murmuro::testing::writeVoicePrompt(repository, "alba", 4096);
            Murmuro::testing::writeVoicePrompt(repository, "marius", 2 * 4096);
            PocketTtsTestModels::writeMimiEncoder(folder / "mimi_encoder.mlmodelc");
            return true;
        }();
        return folder.path();
    }

    std::unique_ptr<PocketTtsManager> initializedManager()
    {
        // alba is the default voice of every manager these tests build.
        auto manager = std::make_unique<PocketTtsManager>("alba", sandbox_);
        manager->initialize();
        return manager;
    }

    const std::filesystem::path repository = sandbox_ / "Models" / "pocket-tts";
};

TEST_F(PocketTtsManagerTests, InitializeMakesItAvailableUntilCleanupAndLoadsOnlyOnce)
{
    PocketTtsManager manager("alba", sandbox_);
    EXPECT_FALSE(manager.isAvailable());
    SystemLogRecorder log("PocketTtsManager");
    // Initialization logs a single line at the default level.
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line {
            Murmuro::AppLogger::SystemLogType::defaultType, "PocketTtsManager initialized" }));
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());

    // Initializing again after cleanup writes no model store log lines and sends no requests to
    // the hub.
    SystemLogRecorder storeLog("PocketTtsModelStore");
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_THAT(storeLog.messages(), IsEmpty());
    EXPECT_THAT(hub_.requests(), IsEmpty());
}

TEST_F(PocketTtsManagerTests, EverySynthesisNeedsAnInitializedManager)
{
    PocketTtsManager fresh("alba", sandbox_);
    auto cleaned = initializedManager();
    cleaned->cleanup();
    // A one-frame voice of 1,024 zeros, valid in size, so the only reason left for the calls to
    // fail is the missing initialization.
    const PocketTtsVoiceData voice(std::vector<float>(1024), 1);
    // A manager never initialized and one initialized then cleaned up must throw the same error
    // for each entry point.
    for (PocketTtsManager* manager : { &fresh, cleaned.get() }) {
        const std::function<void()> calls[] = {
            [&] { manager->synthesize("Abc."); },
            [&] { manager->synthesize("Abc.", voice); },
            [&] { manager->synthesizeDetailed("Abc."); },
            [&] { manager->synthesizeStreaming("Abc."); },
            [&] { manager->synthesizeStreaming("Abc.", voice); },
            [&] { manager->synthesizeToFile("Abc.", sandbox_ / "out.wav"); },
        };
        for (const auto& call : calls) {
            EXPECT_THAT(call, ThrowsMessage<PocketTTSError>(StrEq(notInitialized)));
        }
    }
    // The failing file syntheses created no output file.
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "out.wav"));
}

TEST_F(PocketTtsManagerTests, AFailedSynthesisToAFileKeepsTheFileThatWasThere)
{
    const auto output = sandbox_ / "speech.wav";
    Murmuro::testing::writeFile(output, "earlier speech");

    PocketTtsManager uninitialized("alba", sandbox_);
    EXPECT_THAT(
        [&] { uninitialized.synthesizeToFile("Abc.", output); }, ThrowsMessage<PocketTTSError>(StrEq(notInitialized)));
    EXPECT_EQ(Platform::readWholeFile(output), "earlier speech");

    auto failing = initializedManager();
    // A preloaded decoder that always throws replaces the working one in this manager's store, so
    // synthesis fails after a successful initialize.
    Murmuro::PocketTtsModelStore::Preloaded broken;
    broken.mimiDecoder = std::make_shared<Murmuro::testing::ScriptedModel>(
        [](const auto&) -> Platform::ml::FeatureMap { throw Platform::PlatformError("MLModel", -1, "decoder broke"); });
    failing->modelStore()->registerPreloaded(broken);
    // The platform error reaches the caller unchanged, and the earlier file is still intact.
    EXPECT_THROW(failing->synthesizeToFile("Abc.", output), Platform::PlatformError);
    EXPECT_EQ(Platform::readWholeFile(output), "earlier speech");

    auto working = initializedManager();
    // With a working decoder the same file is replaced by WAV data, which starts with the RIFF
    // tag.
    working->synthesizeToFile("Abc.", output, std::nullopt, 0.0f, false);
    EXPECT_EQ(Platform::readWholeFile(output).substr(0, 4), "RIFF");
}

TEST_F(PocketTtsManagerTests, ACallWithoutAVoiceUsesTheDefaultVoice)
{
    auto manager = initializedManager();
    EXPECT_EQ(manager->defaultVoice(), "alba");
    // Without noise the audio depends on the voice prompt's length alone.
    const auto alba = manager->synthesizeDetailed("Abc cab.", "alba", 0.0f, false).samples;
    const auto marius = manager->synthesizeDetailed("Abc cab.", "marius", 0.0f, false).samples;
    ASSERT_NE(alba, marius);
    // Passing no voice gives the same samples as naming alba, the default.
    EXPECT_EQ(manager->synthesizeDetailed("Abc cab.", std::nullopt, 0.0f, false).samples, alba);
    // Changing the default voice changes what later calls without a voice use.
    manager->setDefaultVoice("marius");
    EXPECT_EQ(manager->defaultVoice(), "marius");
    EXPECT_EQ(manager->synthesizeDetailed("Abc cab.", std::nullopt, 0.0f, false).samples, marius);
}

TEST_F(PocketTtsManagerTests, TwoCallsDrawDifferentNoise)
{
    auto manager = initializedManager();
    // The same text with noise 0.7 gives different audio on two calls, so each call draws fresh
    // noise.
    EXPECT_NE(manager->synthesize("Abc cab.", std::nullopt, 0.7f, false),
        manager->synthesize("Abc cab.", std::nullopt, 0.7f, false));
}

TEST_F(PocketTtsManagerTests, VoiceCloningIsAvailableOnceTheRepositoryIsKnownAndHoldsTheEncoder)
{
    // The encoder is placed in the repository before the manager exists, yet cloning is reported
    // available only after initialize.
    std::filesystem::copy(prepared() / "mimi_encoder.mlmodelc", repository / "mimi_encoder.mlmodelc",
        std::filesystem::copy_options::recursive);
    PocketTtsManager manager("alba", sandbox_);
    EXPECT_FALSE(manager.isVoiceCloningAvailable());
    manager.initialize();
    EXPECT_TRUE(manager.isVoiceCloningAvailable());

    const auto voice = manager.cloneVoice(std::vector<float>(24000, 0.25f));
    EXPECT_EQ(voice.promptLength(), 13);
    // Saving the cloned voice and loading it back gives the same prompt values.
    manager.saveClonedVoice(voice, sandbox_ / "voice.bin");
    EXPECT_EQ(manager.loadClonedVoice(sandbox_ / "voice.bin").audioPrompt(), voice.audioPrompt());
}

// Every frame is 1,920 copies of the toy latent of its position, and the
// position goes up by one per frame within a chunk.
void expectToyLatents(const std::vector<std::vector<float>>& chunkFrames)
{
    ASSERT_FALSE(chunkFrames.empty());
    const float first = chunkFrames.front().front();
    // Because toyLatent is linear, dividing by toyLatent(1) and rounding gives the first frame's
    // position: toyLatent(3) ≈ 1.969, and 1.969 / 0.656 rounds back to 3.
    const float startPosition = std::round(first / toyLatent(1.0f));
    for (std::size_t index = 0; index < chunkFrames.size(); ++index) {
        const float expected = toyLatent(startPosition + static_cast<float>(index));
        // Each frame must match exactly: all 1,920 samples equal the latent of the position one
        // step further on.
        ASSERT_EQ(chunkFrames[index], std::vector<float>(1920, expected)) << index;
    }
}

TEST_F(PocketTtsManagerTests, SynthesizesAndStreamsTwoSentencesWithTheGeneratedModels)
{
    auto manager = initializedManager();

    const auto result = manager->synthesizeDetailed(toySentences, std::nullopt, 0.0f, false);
    ASSERT_GT(result.frameCount, 0);
    // Each frame is 1,920 samples.
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(result.frameCount) * 1920);
    std::uint32_t rate = 0;
    // Bytes 24 to 27 of the standard 44-byte WAV header hold the sample rate, stored
    // little-endian; memcpy reads them in the host's byte order.
    std::memcpy(&rate, result.audio.data() + 24, 4);
    EXPECT_EQ(rate, 24000u);
    // 44 header bytes plus two bytes per sample, that is 16-bit PCM.
    EXPECT_EQ(result.audio.size(), 44 + result.samples.size() * 2);

    const auto stream = manager->synthesizeStreaming(toySentences, std::nullopt, 0.0f);
    std::vector<std::vector<std::vector<float>>> chunks(2);
    std::vector<float> streamed;
    // next() returns an empty result once the stream has no more frames.
    while (const auto frame = stream.next()) {
        ASSERT_EQ(frame->samples.size(), 1920u);
        ASSERT_EQ(frame->chunkCount, 2);
        // Frame indexes restart at 0 in each chunk, so a frame's index must equal the number of
        // frames already collected for its chunk.
        ASSERT_EQ(frame->frameIndex, static_cast<int>(chunks.at(static_cast<std::size_t>(frame->chunkIndex)).size()));
        chunks[static_cast<std::size_t>(frame->chunkIndex)].push_back(frame->samples);
        streamed.insert(streamed.end(), frame->samples.begin(), frame->samples.end());
    }
    // Each chunk steps its position by one per frame, starting from its own first frame.
    expectToyLatents(chunks[0]);
    expectToyLatents(chunks[1]);
    // With no noise, streaming gives exactly the samples of the one-shot call, in the same order.
    EXPECT_EQ(streamed, result.samples);
}

} // namespace
