/*
 * Checks KokoroTtsManager against a sandbox fixture whose loopback hub counts file requests, so
 * each test can check both the audio it gets back and which voice files were fetched. ManagerTest
 * holds one manager per test and adds three helpers: a per-voice count of hub requests, a way to
 * turn a thrown exception into its message, and a shortcut that takes the samples of the first
 * chunk. The tests go through initialize, synthesis and cleanup in that order. They cover voice
 * resolution, caching and validation of voice files, the default voice, file output, overlapping
 * calls, custom lexicons, inline pronunciations and cancellation.
 */
#include "KokoroSynthesisTestSupport.h"

#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <thread>

namespace Murmuro::KokoroTtsManagerTests {
namespace {

using namespace KokoroSynthesisTesting;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Repository under which the loopback hub serves voice files; voiceRequests builds its request
// paths from this name.
const std::string managerRepository = "Ondaria/kokoro-82m-coreml";

// Builds a voice embedding file as a JSON array of 256 copies of level, so managerVoiceFile(0.5f)
// is an array holding 0.5 256 times.
std::string managerVoiceFile(float level)
{
    return nlohmann::json(std::vector<float>(256, level)).dump();
}

class ManagerTest : public SynthesisSandboxTest {
protected:
    ManagerTest()
        : SynthesisSandboxTest("kokoro-manager")
    {
    }

    std::size_t voiceRequests(const std::string& voice) const
    {
        // Counts hub requests for the exact file path, so a cache hit leaves the count where it
        // was.
        return hub_.requestCount(testing::LoopbackHub::filePath(managerRepository, "voices/" + voice + ".json"));
    }

    // Returns the what() text of any std::exception the action throws, or "no failure", so an
    // EXPECT_EQ on a message still prints something readable when nothing was thrown.
    std::string failureOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    // Fixes speed 1.0, speaker 0 and the fifteenSecond variant, with the last flag false; only
    // chunk 0 is compared, and at(0) throws if synthesis returned no chunks.
    std::vector<float> samplesOf(const std::string& text, const std::optional<std::string>& voice = std::nullopt)
    {
        return manager.synthesizeDetailed(text, voice, 1.0f, 0, Variant::fifteenSecond, false).chunks.at(0).samples;
    }

    // Default-constructed for every test, so each test starts uninitialized with an empty voice
    // cache.
    KokoroTtsManager manager;
};

// Synthesis before initialize must throw without touching the hub, and after cleanup the manager
// is unavailable again and gives the same error.
TEST_F(ManagerTest, NothingIsSynthesisedOrFetchedBeforeInitialize)
{
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(failureOf([&] { manager.synthesize("Hello world.", "am_adam", 1.0f, 0, std::nullopt, true); }),
        "Model Kokoro model not initialized not found");
    EXPECT_TRUE(hub_.requests().empty());

    manager.initialize(writeModels(), std::nullopt);
    EXPECT_TRUE(manager.isAvailable());
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(failureOf([&] { manager.synthesize("Hello world.", std::nullopt, 1.0f, 0, std::nullopt, true); }),
        "Model Kokoro model not initialized not found");
}

// An explicit voice wins after trimming, and a blank argument counts as absent; otherwise the
// speaker id picks the voice. Negative ids and both int64 extremes must still map to a name.
TEST_F(ManagerTest, VoicesResolveFromTheArgumentTheDefaultOrTheSpeakerList)
{
    struct Case {
        std::optional<std::string> voice;
        std::int64_t speakerId;
        std::string expected;
    };
    const std::vector<Case> cases {
        { std::nullopt, 0, "af_heart" },
        { "   \n", 0, "af_heart" },
        { " am_adam\t", 9, "am_adam" },
        { std::nullopt, 3, "af_heart" },
        { std::nullopt, 5, "af_kore" },
        { std::nullopt, 60, "af_nicole" },
        { std::nullopt, -1, "af_aoede" },
        { std::nullopt, -56, "af_bella" },
        { std::nullopt, std::numeric_limits<std::int64_t>::max(), "bm_fable" },
        { std::nullopt, std::numeric_limits<std::int64_t>::min(), "bm_george" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.resolveVoice(c.voice, c.speakerId), c.expected) << c.speakerId;
    }
    // normalizeVoice trims white space but keeps case, and falls back to "af_heart" when nothing
    // is left.
    EXPECT_EQ(KokoroTtsManager::normalizeVoice(" \t"), "af_heart");
    EXPECT_EQ(KokoroTtsManager::normalizeVoice(" Af_Heart "), "Af_Heart");
    // A blank default voice passed to the constructor still resolves to "af_heart".
    EXPECT_EQ(KokoroTtsManager("  ", 4).resolveVoice(std::nullopt, 4), "af_heart");
}

TEST_F(ManagerTest, AVoiceFileIsFetchedOncePerManagerUntilCleanup)
{
    hub_.addFile(managerRepository, "voices/am_adam.json", managerVoiceFile(0.5f));
    manager.initialize(writeModels(), std::nullopt);
    // The padded id is trimmed before lookup, so this first call and the plain "am_adam" call
    // below share one cache entry and cause one hub request.
    const auto first = samplesOf("Hello world.", " am_adam ");
    const auto second = samplesOf("Hello world.", "am_adam");
    EXPECT_EQ(voiceRequests("am_adam"), 1u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, samplesOf("Hello world.", "af_bella"));
    // A fetched voice file is also written into the voices folder.
    EXPECT_TRUE(std::filesystem::exists(kokoroFolder / "voices" / "am_adam.json"));

    // Cleanup drops the in-memory voice cache; deleting the disk copy as well means the next use
    // has to go back to the hub, which raises the count to 2.
    manager.cleanup();
    std::filesystem::remove(kokoroFolder / "voices" / "am_adam.json");
    manager.initialize(writeModels(), std::nullopt);
    samplesOf("Hello world.", "am_adam");
    EXPECT_EQ(voiceRequests("am_adam"), 2u);
}

TEST_F(ManagerTest, InitializeFailsWhenAPreloadVoiceCannotBeFetched)
{
    // One voice in the preload set that cannot be fetched makes the whole initialize fail and
    // leaves the manager unavailable.
    EXPECT_THAT(failureOf([&] { manager.initialize(writeModels(), std::set<std::string> { "am_missing" }); }),
        StartsWith("Model Voice embedding JSON unavailable for am_missing: "));
    EXPECT_FALSE(manager.isAvailable());
    // A padded id is trimmed and an empty id is skipped; the request count of 1 shows this second
    // initialize never asks again for the voice that failed.
    manager.initialize(writeModels(), std::set<std::string> { " af_bella ", "" });
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(voiceRequests("am_missing"), 1u);
}

TEST_F(ManagerTest, DefaultVoiceChangesOnlyWhenItsFileIsThere)
{
    manager.initialize(writeModels(), std::nullopt);
    // After the default is set with speaker 7, speaker 7 resolves to the new voice and speaker 0
    // no longer resolves to "af_heart".
    manager.setDefaultVoice(" af_bella ", 7);
    EXPECT_EQ(manager.resolveVoice(std::nullopt, 7), "af_bella");
    EXPECT_EQ(manager.resolveVoice(std::nullopt, 0), "af_alloy");

    // A default voice whose file cannot be fetched throws, and the previous voice and speaker
    // binding stay in place, as the two checks after it confirm.
    EXPECT_THAT(failureOf([&] { manager.setDefaultVoice("am_missing", 9); }),
        StartsWith("Model Voice embedding JSON unavailable for am_missing: "));
    EXPECT_EQ(manager.resolveVoice(std::nullopt, 7), "af_bella");
    EXPECT_EQ(manager.resolveVoice(std::nullopt, 9), "af_sarah");
}

TEST_F(ManagerTest, VoiceIdsThatAreNoVoiceNeverReachAFileOrTheHub)
{
    manager.initialize(writeModels(), std::nullopt);
    // Path traversal, upper case and spaces are each rejected as an invalid identifier, by both
    // setDefaultVoice and synthesize.
    for (const std::string voice : { "../evil", "../../voices/x", "AF_HEART", "af heart", "af_heart/../x" }) {
        SCOPED_TRACE(voice);
        EXPECT_THAT(failureOf([&] { manager.setDefaultVoice(voice, 1); }), HasSubstr("invalid voice identifier"));
        EXPECT_THAT(failureOf([&] { manager.synthesize("Hello world.", voice, 1.0f, 0, std::nullopt, false); }),
            HasSubstr("invalid voice identifier"));
    }
    // No rejected id changed the default, reached the hub or added a file under voices.
    EXPECT_EQ(manager.resolveVoice(std::nullopt, 0), "af_heart");
    EXPECT_TRUE(hub_.requests().empty());
    EXPECT_EQ(testing::filesBelow(kokoroFolder / "voices").size(), voiceLevels().size());
}

TEST_F(ManagerTest, ANewFileIsWrittenOnlyAfterASuccessfulSynthesis)
{
    const auto output = sandbox_ / "out" / "practice.wav";
    // Pre-existing content lets the test check that a failed synthesis never overwrites the
    // target.
    testing::writeFile(output, "old audio");
    EXPECT_THAT(
        failureOf([&] { manager.synthesizeToFile("Hello world.", output, std::nullopt, 1.0f, 0, std::nullopt, true); }),
        HasSubstr("not initialized"));
    EXPECT_EQ(testing::contentOf(output), "old audio");

    // Models built with Behaviour::failing make every synthesis throw after initialize succeeds.
    manager.initialize(writeModels(124, 249, KokoroTestModels::Behaviour::failing), std::nullopt);
    EXPECT_THAT(
        failureOf([&] { manager.synthesizeToFile("Hello world.", output, std::nullopt, 1.0f, 0, std::nullopt, true); }),
        HasSubstr("stand-in Kokoro model failure"));
    EXPECT_EQ(testing::contentOf(output), "old audio");

    manager.cleanup();
    manager.initialize(writeModels(), std::nullopt);
    testing::SystemLogRecorder log("KokoroTtsManager");
    // A successful write must match the bytes synthesize returns for the same arguments, leave
    // only one file in the folder, and log only the file name.
    manager.synthesizeToFile("Hello world.", output, std::nullopt, 1.0f, 0, Variant::fifteenSecond, true);
    const auto expected = manager.synthesize("Hello world.", std::nullopt, 1.0f, 0, Variant::fifteenSecond, true);
    const auto written = testing::contentOf(output);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected);
    EXPECT_EQ(testing::filesBelow(output.parent_path()).size(), 1u);
    EXPECT_THAT(log.messages(), ::testing::Contains("Saved synthesized audio to: practice.wav"));
}

TEST_F(ManagerTest, OverlappingSynthesesOnOneManagerGiveTheirOwnResults)
{
    // References are taken one call at a time first, then each of three rounds runs both calls at
    // once and compares.
    manager.initialize(writeModels(20, 40), std::nullopt);
    const std::string longText = "Hello world. We ship today. The report is ready, please review it before noon.";
    const std::string shortText = "Good morning team.";
    const auto longAlone = manager.synthesizeDetailed(longText, "af_bella", 1.0f, 0, std::nullopt, true);
    const auto shortAlone = manager.synthesizeDetailed(shortText, std::nullopt, 1.0f, 0, std::nullopt, false);

    for (int round = 0; round < 3; ++round) {
        // The latch releases both threads only once both have arrived, so the two syntheses really
        // overlap.
        std::latch start(2);
        KokoroSynthesizer::SynthesisResult longTogether;
        KokoroSynthesizer::SynthesisResult shortTogether;
        std::exception_ptr failure;
        std::mutex failureMutex;
        auto run = [&](auto&& synthesis) {
            // synthesis is copied into the thread because the lambda passed to run is a temporary
            // that ends with the call to run.
            return std::jthread([&, synthesis] {
                start.arrive_and_wait();
                try {
                    synthesis();
                } catch (...) {
                    // Both threads may fail, so writes to the shared exception_ptr are guarded.
                    const std::lock_guard lock(failureMutex);
                    failure = std::current_exception();
                }
            });
        };
        {
            // Both jthreads join when this block ends, so the results and failure below are only
            // read after both calls have finished.
            auto first = run(
                [&] { longTogether = manager.synthesizeDetailed(longText, "af_bella", 1.0f, 0, std::nullopt, true); });
            auto second = run([&] {
                shortTogether = manager.synthesizeDetailed(shortText, std::nullopt, 1.0f, 0, std::nullopt, false);
            });
        }
        ASSERT_FALSE(failure) << round;
        EXPECT_EQ(longTogether, longAlone) << round;
        EXPECT_EQ(shortTogether, shortAlone) << round;
    }
}

TEST_F(ManagerTest, TheCustomLexiconIsBoundForTheNextSynthesis)
{
    manager.initialize(writeModels(), std::nullopt);
    // With no custom lexicon set, currentCustomLexicon is empty and "Zorp." is spelled out by the
    // normal rules.
    EXPECT_FALSE(manager.currentCustomLexicon());
    const auto spelledOut = samplesOf("Zorp.");

    // Maps "zorp" to the phonemes o n e, so "Zorp." must sound exactly like "One.".
    const TtsCustomLexicon custom(TtsCustomLexicon::Entries { { "zorp", { "o", "n", "e" } } });
    manager.setCustomLexicon(custom);
    ASSERT_TRUE(manager.currentCustomLexicon());
    EXPECT_EQ(manager.currentCustomLexicon()->entries(), custom.entries());
    EXPECT_EQ(samplesOf("Zorp."), samplesOf("One."));

    // Clearing the lexicon brings back the first result for "Zorp.".
    manager.setCustomLexicon(std::nullopt);
    EXPECT_FALSE(manager.currentCustomLexicon());
    EXPECT_EQ(samplesOf("Zorp."), spelledOut);

    // A lexicon passed to the constructor takes effect in the same way as one set later.
    KokoroTtsManager withLexicon("af_heart", 0, std::nullopt, std::make_shared<KokoroModelCache>(), custom);
    withLexicon.initialize(writeModels(), std::nullopt);
    EXPECT_EQ(withLexicon.synthesizeDetailed("Zorp.", std::nullopt, 1.0f, 0, Variant::fifteenSecond, false)
                  .chunks.at(0)
                  .samples,
        samplesOf("One."));
}

// Stripping the brackets makes "(re)port" one word: the pronunciation
// written for "today" must still land on "today", not past the last word.
TEST_F(ManagerTest, APronunciationAfterABracketedWordPartStaysOnItsWord)
{
    manager.initialize(writeModels(), std::nullopt);
    EXPECT_EQ(samplesOf("Please review the (re)port <phoneme ph=\"z o r p\">today</phoneme>."),
        samplesOf("Please review the report zorp."));
    // Link syntax with slash-delimited phonemes replaces the whole bracketed word, so the
    // pronunciation covers "(Re)port" and "today" is left as spoken.
    EXPECT_EQ(samplesOf("[(Re)port](/z o r p/) today."), samplesOf("Zorp today."));
}

TEST_F(ManagerTest, ACancelledSynthesisStops)
{
    manager.initialize(writeModels(), std::nullopt);
    Platform::CancellationSource source;
    source.cancel();
    // A token that is already cancelled makes synthesize throw CancellationError.
    EXPECT_THROW(manager.synthesize("Hello world.", std::nullopt, 1.0f, 0, std::nullopt, false, source.token()),
        Platform::CancellationError);
    // The next call without a token still produces audio, so a cancelled call leaves the manager
    // usable.
    EXPECT_FALSE(manager.synthesize("Hello world.", std::nullopt, 1.0f, 0, std::nullopt, false).empty());
}

} // namespace
} // namespace Murmuro::KokoroTtsManagerTests
