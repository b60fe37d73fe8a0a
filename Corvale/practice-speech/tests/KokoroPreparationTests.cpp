#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/practice-speech/KokoroSpeechWorker.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Murmuro/kokoro/KokoroSynthesizerVoices.h"
#include "Murmuro/testing/KokoroTestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelServerConnection.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/qt/AudioPlayer.h"
#include "Platform/qt/NullAudioOutput.h"
#include "Platform/testing/PreloadedModels.h"
#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace Corvale {
namespace KokoroPreparationTests {
namespace {

using Murmuro::testing::KokoroTestModels;

// A sandbox home whose synthesis cache holds a letter vocabulary, a lexicon
// spelling the test words and the "af_heart" voice, beside a resources
// folder for the 15-second stand-in model; the model hub is a loopback one,
// so nothing reaches the network.
class KokoroPreparationTest : public Murmuro::testing::ModelHubTest {
protected:
    KokoroPreparationTest()
        : ModelHubTest("practice-kokoro")
    {
        // HOME points at the sandbox, so the synthesis cache written below under .cache/murmuro is
        // the one the synthesizer reads.
        environment_.set("HOME", sandbox_.string());
        environment_.unset("CI");
        const std::filesystem::path kokoroFolder = sandbox_ / ".cache" / "murmuro" / "Models" / "kokoro";
        // Letters map to token ids by their place in the alphabet, space to 27 and the period to
        // 28, so "Good morning." tokenizes letter by letter. For example, 'g' becomes 'g' - 'a' +
        // 1 = 7.
        std::map<std::string, std::int32_t> vocabulary { { " ", 27 }, { ".", 28 } };
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            vocabulary[std::string(1, letter)] = letter - 'a' + 1;
        }
        KokoroTestModels::writeVocabulary(kokoroFolder, vocabulary);
        // Each test word is spelled as its own letters, "good" as g, o, o, d, so every word of the
        // sentence resolves to entries in the vocabulary above.
        std::map<std::string, std::vector<std::string>> words;
        for (const std::string word : { "good", "morning" }) {
            for (const char letter : word) {
                words[word].emplace_back(1, letter);
            }
        }
        KokoroTestModels::writeLexicon(kokoroFolder, words);
        // Writes the only voice the tests prepare.
        KokoroTestModels::writeVoice(kokoroFolder, "af_heart", 0.25F);
        // The caches are static on the synthesizer class, so they are shared across tests, and the
        // reset keeps one test's voice embeddings out of the next.
        Murmuro::KokoroSynthesizer::resetVoiceEmbeddingCaches();
    }

    ~KokoroPreparationTest() override { Murmuro::KokoroSynthesizer::resetVoiceEmbeddingCaches(); }

    const std::filesystem::path resources_ = sandbox_ / "resources";
    // A single engine thread, on which the worker runs its preparation and syntheses.
    Platform::qt::Executor engine_ { QStringLiteral("test-engine"), 1 };
};

TEST_F(KokoroPreparationTest, TheEngineManagerSynthesizesAudioThePlayerCanRead)
{
    const std::filesystem::path model = resources_ / "kokoro_21_15s.mlmodelc";
    // The model sits directly under resources_ and is preloaded, and the locator below returns its
    // path as is, so no bundle lookup takes part.
    KokoroTestModels::write(model, { .tokenCount = 249 });
    Platform::testing::preloadModelsUnder(model);
    auto worker = std::make_shared<KokoroSpeechWorker>(
        engine_, KokoroSpeechWorker::kokoroPreparation([model] { return model; }));

    runTask(worker->prepare(QStringLiteral("af_heart")));
    const QByteArray wav = runTask(worker->synthesize(QStringLiteral("Good morning."), QStringLiteral("af_heart")));

    EXPECT_TRUE(wav.startsWith("RIFF"));
    Platform::qt::AudioPlayer player(wav, std::make_unique<Platform::qt::NullAudioOutput>());
    EXPECT_GT(player.duration(), 0.0);
    EXPECT_TRUE(hub_.requests().empty()) << "every file was in the cache";
}

TEST_F(KokoroPreparationTest, AModelMissingFromTheResourcesFailsEveryAttempt)
{
    // The bundle folder exists but holds no model, so the bundle lookup fails and reports the
    // missing asset.
    std::filesystem::create_directories(resources_ / "MurmuroModels" / "kokoro");
    const std::vector<std::filesystem::path> directories { resources_ };
    int attempts = 0;
    // The worker is built without a model check, so each prepare runs the preparation and reaches
    // the locator again; two attempts give attempts == 2, and both throw ModelError naming the
    // asset.
    auto worker = std::make_shared<KokoroSpeechWorker>(engine_, KokoroSpeechWorker::kokoroPreparation([&] {
        ++attempts;
        return BundledMurmuroModels::prepareKokoroCacheLinks(directories);
    }));

    for (int i = 0; i < 2; ++i) {
        try {
            runTask(worker->prepare(QStringLiteral("af_heart")));
            ADD_FAILURE() << "prepared without a model";
        } catch (const BundledMurmuroModels::ModelError& error) {
            EXPECT_EQ(error.assetName(), "kokoro_21_15s.mlmodelc");
        }
    }
    EXPECT_EQ(attempts, 2);
    // A failed preparation leaves the worker unready, so a later prepare would try again.
    EXPECT_FALSE(worker->isReady());
}

// The resources as scripts/convert-models leaves them, found or not through
// the application's own look-up of its model folder.
TEST_F(KokoroPreparationTest, AModelKnownMissingIsTriedOnceUntilTheDiskShowsIt)
{
    const std::vector<std::filesystem::path> directories { resources_ };
    // One locator serves both the preparation and the model check, so they judge the same bundle
    // folder.
    const KokoroSpeechWorker::ModelLocator locate
        = [directories] { return BundledMurmuroModels::prepareKokoroCacheLinks(directories); };
    std::atomic<int> preparations { 0 };
    auto worker = std::make_shared<KokoroSpeechWorker>(
        engine_,
        [preparation = KokoroSpeechWorker::kokoroPreparation(locate), &preparations](
            const std::string& voice, const Platform::CancellationToken& cancellation) {
            ++preparations;
            return preparation(voice, cancellation);
        },
        KokoroSpeechWorker::modelCheck(locate));

    // The first prepare runs the preparation, which throws ModelError; after that, availability
    // reads modelMissing.
    EXPECT_THROW(runTask(worker->prepare(QStringLiteral("af_heart"))), BundledMurmuroModels::ModelError);
    EXPECT_EQ(worker->availability(), KokoroAvailability::modelMissing);
    // While the model is known to be missing, prepare throws TTSError modelNotFound at once, and
    // the preparation is not run again (the count stays at 1).
    for (int i = 0; i < 2; ++i) {
        try {
            runTask(worker->prepare(QStringLiteral("af_heart")));
            ADD_FAILURE() << "prepared without a model";
        } catch (const Murmuro::TTSError& error) {
            EXPECT_EQ(error.kind(), Murmuro::TTSError::Kind::modelNotFound);
            EXPECT_STREQ(error.what(), "Model kokoro_21_15s.mlmodelc not found");
        }
    }
    EXPECT_EQ(preparations.load(), 1);

    // A folder compiled for another platform has no "model.pt".
    const std::filesystem::path model = resources_ / "MurmuroModels" / "Models" / "kokoro" / "kokoro_21_15s.mlmodelc";
    // An empty folder at the model's path still counts as missing after a refresh, so prepare
    // keeps failing without preparing.
    std::filesystem::create_directories(model);
    EXPECT_EQ(runTask(worker->refreshAvailability()), KokoroAvailability::modelMissing);
    EXPECT_THROW(runTask(worker->prepare(QStringLiteral("af_heart"))), Murmuro::TTSError);
    EXPECT_EQ(preparations.load(), 1);

    std::filesystem::remove_all(model);
    KokoroTestModels::write(model, { .tokenCount = 249 });
    Platform::testing::preloadModelsUnder(model);
    EXPECT_EQ(runTask(worker->refreshAvailability()), KokoroAvailability::available);
    runTask(worker->prepare(QStringLiteral("af_heart")));
    EXPECT_EQ(preparations.load(), 2);
    EXPECT_TRUE(worker->isReady());
    EXPECT_TRUE(
        runTask(worker->synthesize(QStringLiteral("Good morning."), QStringLiteral("af_heart"))).startsWith("RIFF"));

    // A loaded model speaks on whatever happens to its files.
    std::filesystem::remove_all(resources_ / "MurmuroModels");
    // With its files removed, the loaded model still reports available.
    EXPECT_EQ(runTask(worker->refreshAvailability()), KokoroAvailability::available);
}

// The one engine manager, kept across attempts, must take the model loaded
// anew: one that kept the stopped model in its cache would fail every
// sentence after, however often the worker prepared.
TEST_F(KokoroPreparationTest, AModelWhoseProcessWasKilledLoadsAgainInANewProcessAtTheNextSentence)
{
    const std::filesystem::path model = resources_ / "kokoro_21_15s.mlmodelc";
    KokoroTestModels::write(model, { .tokenCount = 249 });
    Platform::testing::preloadModelsUnder(model);
    std::atomic<int> preparations { 0 };
    auto worker = std::make_shared<KokoroSpeechWorker>(engine_,
        [preparation = KokoroSpeechWorker::kokoroPreparation([model] { return model; }), &preparations](
            const std::string& voice, const Platform::CancellationToken& cancellation) {
            ++preparations;
            return preparation(voice, cancellation);
        });
    const QString sentence = QStringLiteral("Good morning.");
    const QString voice = QStringLiteral("af_heart");
    runTask(worker->prepare(voice));
    const QByteArray spoken = runTask(worker->synthesize(sentence, voice));

    Platform::ml::ModelServerConnection& server = Platform::ml::ModelServerConnection::shared();
    // lastProcess gives the pid of the model server's current process. A pidfd on it becomes
    // readable when the process exits, so polling with the hang-guard timeout waits until the kill
    // has taken effect; the next synthesis therefore meets a dead process rather than racing the
    // signal.
    const pid_t stopped = server.lastProcess();
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, stopped, 0));
    ASSERT_GE(ended, 0);
    ASSERT_EQ(kill(stopped, SIGKILL), 0);
    pollfd watched { ended, POLLIN, 0 };
    EXPECT_EQ(poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())), 1);
    close(ended);

    // The synthesis on the dead process fails with a PlatformError that ModelLoadFailure
    // classifies as stopped; the worker does not retry on its own.
    try {
        runTask(worker->synthesize(sentence, voice));
        ADD_FAILURE() << "synthesized with a model whose process was killed";
    } catch (const Platform::PlatformError& error) {
        EXPECT_TRUE(Platform::ml::ModelLoadFailure::isStopped(error)) << error.what();
    }
    // The next prepare runs the preparation again and loads into a new process, whose audio must
    // match the first synthesis byte for byte.
    runTask(worker->prepare(voice));
    EXPECT_EQ(preparations.load(), 2);
    EXPECT_NE(server.lastProcess(), stopped);
    EXPECT_EQ(runTask(worker->synthesize(sentence, voice)), spoken);
}

} // namespace
} // namespace KokoroPreparationTests
} // namespace Corvale
