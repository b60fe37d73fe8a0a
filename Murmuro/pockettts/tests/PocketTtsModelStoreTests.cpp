/*
 * Exercises the PocketTTS model store against a model repository on disk, with a loopback hub that
 * should never be asked for anything. The tests cover accessors before loading, a one-time load of
 * the four step models and constants, overlapping loads from two threads, a constants failure that
 * leaves the models loaded, and a failed download. They also cover per-name voice caching and the
 * Mimi encoder used for cloning. Each test gets its own sandbox root, into which the fixture
 * copies a repository written once per suite. Tests that need the encoder copy it in with
 * addEncoder before building the store.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using Murmuro::PocketTtsModelStore;
using Murmuro::testing::PocketTtsTestModels;
using Murmuro::testing::SystemLogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

const std::string encoderMissing = "Model Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first. not found";

class PocketTtsModelStoreTests : public Murmuro::testing::ModelHubTest {
protected:
    // Copies the suite's prepared repository to sandbox_/Models/pocket-tts, so every test starts
    // from a complete repository. Tests that need it missing or damaged remove parts of it
    // afterwards, before creating the store.
    PocketTtsModelStoreTests()
        : ModelHubTest("pockettts-store")
    {
        std::filesystem::create_directories(repository.parent_path());
        std::filesystem::copy(prepared() / "pocket-tts", repository, std::filesystem::copy_options::recursive);
    }

    // One repository of models and one encoder, written once for the whole
    // suite and copied into each test's root.
    static const std::filesystem::path& prepared()
    {
        static const ScratchDirectory folder;
        // Function-local statics are initialised once even across threads, so this lambda writes
        // the files only on the first call. Later fixtures just copy from the folder.
        [[maybe_unused]] static const bool written = [] {
            PocketTtsTestModels::writeRepository(folder / "pocket-tts");
            PocketTtsTestModels::writeMimiEncoder(folder / "mimi_encoder.mlmodelc");
            return true;
        }();
        return folder.path();
    }

    // The encoder is placed only on request, so tests can check the store both before and after
    // the encoder folder exists.
    void addEncoder() const
    {
        std::filesystem::copy(prepared() / "mimi_encoder.mlmodelc", repository / "mimi_encoder.mlmodelc",
            std::filesystem::copy_options::recursive);
    }

    // This is the exact path the store is expected to report from repoDir after loading.
    const std::filesystem::path repository = sandbox_ / "Models" / "pocket-tts";
};

TEST_F(PocketTtsModelStoreTests, ANewStoreNamesEveryItemItHasNotLoaded)
{
    addEncoder();
    Murmuro::testing::writeVoicePrompt(repository, "alba", 4096);
    PocketTtsModelStore store(sandbox_);
    // Each case names a call, holds the call itself, and gives the exact message it must throw.
    // One store serves every case because each call is expected to throw without loading anything.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        { "condStep", [&] { store.condStep(); }, "Model PocketTTS cond_step model not loaded not found" },
        { "flowlmStep", [&] { store.flowlmStep(); }, "Model PocketTTS flowlm_step model not loaded not found" },
        { "flowDecoder", [&] { store.flowDecoder(); }, "Model PocketTTS flow_decoder model not loaded not found" },
        { "mimiDecoder", [&] { store.mimiDecoder(); }, "Model PocketTTS mimi_decoder model not loaded not found" },
        { "constants", [&] { store.constants(); }, "Model PocketTTS constants not loaded not found" },
        { "repoDir", [&] { store.repoDir(); }, "Model PocketTTS repository not loaded not found" },
        { "voiceData", [&] { store.voiceData("alba"); }, "Model PocketTTS repository not loaded not found" },
        { "mimiEncoder", [&] { store.mimiEncoder(); }, encoderMissing },
        { "cloneVoice", [&] { store.cloneVoice(std::vector<float>(24000)); }, encoderMissing },
        { "cloneVoice from a file", [&] { store.cloneVoice(sandbox_ / "any.wav"); }, encoderMissing },
    };
    // The case name is streamed after the matcher so a failure shows which accessor misbehaved.
    // voiceData and cloneVoice fail with the same messages as repoDir and mimiEncoder, so each
    // checks that prerequisite first.
    for (const auto& c : cases) {
        EXPECT_THAT(c.call, ThrowsMessage<PocketTTSError>(StrEq(c.message))) << c.name;
    }
    // The encoder is on disk, but the store does not know the repository yet.
    EXPECT_FALSE(store.isMimiEncoderAvailable());
    // No accessor reaches the hub: a missing item is reported, not downloaded.
    EXPECT_THAT(hub_.requests(), IsEmpty());
}

TEST_F(PocketTtsModelStoreTests, LoadsTheRepositoryBelowItsRootOnceAndHandsItOut)
{
    PocketTtsModelStore store(sandbox_);
    SystemLogRecorder log("PocketTtsModelStore");

    store.loadIfNeeded();

    EXPECT_EQ(store.repoDir(), sandbox_ / "Models" / "pocket-tts");
    // All four step models must be configured for CPU and GPU compute units, and condStep and
    // flowlmStep must be distinct objects.
    for (const auto& model : { store.condStep(), store.flowlmStep(), store.flowDecoder(), store.mimiDecoder() }) {
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->configuration().computeUnits, Platform::ml::ComputeUnits::cpuAndGPU);
    }
    EXPECT_NE(store.condStep(), store.flowlmStep());
    EXPECT_EQ(store.constants().bosEmbedding().size(), 32u);
    // The same address on two calls shows the embedding table is held by the store, not rebuilt
    // per call.
    EXPECT_EQ(&store.constants().textEmbedTable(), &store.constants().textEmbedTable());
    // The timing line is matched by a regex because the duration varies; it always has two
    // decimals.
    EXPECT_THAT(log.messages(),
        ElementsAre("Loading PocketTTS CoreML models...", "Loaded cond_step.mlmodelc", "Loaded flowlm_step.mlmodelc",
            "Loaded flow_decoder.mlmodelc", "Loaded mimi_decoder_v2.mlmodelc",
            MatchesRegex("All PocketTTS models loaded in [0-9]+\\.[0-9][0-9]s"), "PocketTTS constants loaded"));

    // A second load with everything already loaded must log nothing, hand out the same model
    // object and make no hub request.
    log.clear();
    const auto condStep = store.condStep();
    store.loadIfNeeded();
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_EQ(store.condStep(), condStep);
    EXPECT_THAT(hub_.requests(), IsEmpty());

    // isMimiEncoderAvailable looks at the disk on each call, so copying the encoder in after
    // loading turns it true without another load.
    EXPECT_FALSE(store.isMimiEncoderAvailable());
    addEncoder();
    EXPECT_TRUE(store.isMimiEncoderAvailable());
}

TEST_F(PocketTtsModelStoreTests, OverlappingLoadsLoadTheModelsOnce)
{
    PocketTtsModelStore store(sandbox_);
    SystemLogRecorder log("PocketTtsModelStore");
    {
        // Both jthreads join when the block closes, so the log holds everything both loads wrote
        // before it is read.
        std::jthread first([&] { store.loadIfNeeded(); });
        std::jthread second([&] { store.loadIfNeeded(); });
    }
    const auto messages = log.messages();
    // Exactly one loading line means the two overlapping calls together loaded the models only
    // once.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Loading PocketTTS CoreML models..."), 1);
    EXPECT_NO_THROW(store.constants());
}

TEST_F(PocketTtsModelStoreTests, AfterAFailedConstantsLoadTheModelsStayAndTheConstantsKeepFailing)
{
    // Removing one constants file makes the constants step fail after the models have been read.
    std::filesystem::remove(repository / "constants_bin" / "bos_emb.bin");
    PocketTtsModelStore store(sandbox_);

    EXPECT_THROW(store.loadIfNeeded(), Murmuro::PocketTtsConstantsLoader::LoadError);
    // The models loaded before the constants failure stay in place.
    EXPECT_NE(store.condStep(), nullptr);
    Murmuro::testing::writeFloats(repository / "constants_bin" / "bos_emb.bin", std::vector<float>(32, 0.0f));
    // With the file restored, a new load raises nothing because the models are already loaded, yet
    // constants still throws: the constants load is not retried.
    EXPECT_NO_THROW(store.loadIfNeeded());
    EXPECT_THAT([&] { store.constants(); },
        ThrowsMessage<PocketTTSError>(StrEq("Model PocketTTS constants not loaded not found")));
}

TEST_F(PocketTtsModelStoreTests, AFailedDownloadLeavesTheStoreUnloaded)
{
    // With no repository on disk and nothing served by the hub, loading has to attempt a download,
    // and that download fails.
    std::filesystem::remove_all(repository);
    PocketTtsModelStore store(sandbox_);
    EXPECT_THROW(store.loadIfNeeded(), Murmuro::DownloadUtils::HuggingFaceDownloadError);
    // Nothing from the failed load is kept: the repository stays unknown and no model is handed
    // out.
    EXPECT_THROW(store.repoDir(), PocketTTSError);
    EXPECT_THROW(store.condStep(), PocketTTSError);
}

TEST_F(PocketTtsModelStoreTests, VoicesAreReadOncePerNameAsGiven)
{
    // 4096 bytes make one prompt frame, so this writes a two-frame voice.
    Murmuro::testing::writeVoicePrompt(repository, "alba", 2 * 4096);
    PocketTtsModelStore store(sandbox_);
    store.loadIfNeeded();
    SystemLogRecorder log("PocketTtsConstantsLoader");

    // Two lookups by the same name share one audio prompt and read the file once, which gives one
    // log line.
    const auto first = store.voiceData("alba");
    const auto second = store.voiceData("alba");
    EXPECT_EQ(&first.audioPrompt(), &second.audioPrompt());
    EXPECT_EQ(log.messages().size(), 1u);

    // A leading space makes a separate cache entry: the same values are read again into new
    // storage, though the log names 'alba' both times.
    const auto spaced = store.voiceData(" alba");
    EXPECT_EQ(spaced.audioPrompt(), first.audioPrompt());
    EXPECT_NE(&spaced.audioPrompt(), &first.audioPrompt());
    EXPECT_THAT(log.messages(),
        ElementsAre(
            "Loaded PocketTTS voice 'alba' conditioning data", "Loaded PocketTTS voice 'alba' conditioning data"));
    EXPECT_THAT(hub_.requests(), IsEmpty());
}

TEST_F(PocketTtsModelStoreTests, LoadingTheEncoderMakesTheRepositoryKnownAndEnablesCloning)
{
    addEncoder();
    Murmuro::testing::writeVoicePrompt(repository, "alba", 4096);
    PocketTtsModelStore store(sandbox_);
    SystemLogRecorder log("PocketTtsModelStore");

    // Called twice; the second call must log nothing.
    store.loadMimiEncoderIfNeeded();
    store.loadMimiEncoderIfNeeded();

    // Loading the encoder alone makes the repository known, so voiceData works without
    // loadIfNeeded.
    EXPECT_EQ(store.repoDir(), repository);
    EXPECT_TRUE(store.isMimiEncoderAvailable());
    EXPECT_EQ(store.voiceData("alba").promptLength(), 1);
    EXPECT_EQ(store.mimiEncoder()->configuration().computeUnits, Platform::ml::ComputeUnits::cpuAndGPU);
    // With the test encoder, 24,000 samples of a constant signal clone into a 13-frame prompt.
    EXPECT_EQ(store.cloneVoice(std::vector<float>(24000, 0.25f)).promptLength(), 13);
    EXPECT_THAT([&] { store.cloneVoice(sandbox_ / "missing.wav"); },
        ThrowsMessage<PocketTTSError>(::testing::StartsWith("Processing failed: Failed to load audio file: ")));
    // Loading the encoder does not load the synthesis models.
    EXPECT_THAT([&] { store.condStep(); }, ::testing::Throws<PocketTTSError>());
    EXPECT_THAT(log.messages(),
        ElementsAre(
            "Loading Mimi encoder for voice cloning...", MatchesRegex("Mimi encoder loaded in [0-9]+\\.[0-9][0-9]s")));
    EXPECT_THAT(hub_.requests(), IsEmpty());
}

} // namespace
