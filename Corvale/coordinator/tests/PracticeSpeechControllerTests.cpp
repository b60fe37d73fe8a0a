/*
 * Checks how PracticeSpeechController turns practice taps and voice previews into speech, notices
 * and recorded events. The first fixture plays every request through the environment's fake system
 * voice. The second fixture uses a Kokoro worker whose synthesis counts each call and whose audio
 * outputs end only when the test says so. Both fixtures wait through settle(), which polls until
 * isPreparingPracticeVoice() turns false, because synthesis attempts finish on the speech
 * executor. The availability tests build their own SpeechPlaybackService to control the model
 * check and watch a real temporary folder.
 */
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Platform/qt/NullAudioOutput.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace PracticeSpeechControllerTests {

const QString sentenceA = QStringLiteral("Could you walk me through the numbers?");
const QString sentenceB = QStringLiteral("Let me check and get back to you.");
// The notice the controller is expected to show after falling back to the system voice; only the
// fallback test compares against it.
const QString fallbackNotice = QStringLiteral("内置自然人声暂时无法使用，已改用系统人声。");

// Without Kokoro models in tests every sentence reaches the system voice,
// which the environment's fake stands in for.
class PracticeSpeechTest : public ::testing::Test {
protected:
    // Runs the event loop until the request under way has settled; the
    // synthesis attempt ends on the speech executor.
    void settle()
    {
        ASSERT_TRUE(Corvale::testing::eventually([this] { return !speech->isPreparingPracticeVoice(); }))
            << "the practice request never settled";
        // One more pass of the event loop delivers anything the settled request posted back to the
        // GUI thread before the test inspects it.
        QCoreApplication::processEvents();
    }

    void tap(const QString& text)
    {
        speech->playPracticeExample(text);
        settle();
    }

    // The fake's record of utterances in the order spoken, each with its text and rate, so back()
    // is the latest one.
    const std::vector<Platform::qt::FakeSystemSpeech::Utterance>& spoken() const
    {
        return environment.systemSpeech.spoken();
    }

    CoordinatorEnvironment environment;
    // Declared after environment so that the playback service and voice store it takes by
    // reference already exist.
    std::unique_ptr<PracticeSpeechController> speech
        = std::make_unique<PracticeSpeechController>(environment.playback, environment.stores.speechVoice);
};

TEST_F(PracticeSpeechTest, TappingASentenceAgainAlternatesItsRateAndAnotherSentenceStartsNormal)
{
    // A preview step has no sentence, so text stays null and is never dereferenced.
    struct Step {
        const QString* text;
        bool preview;
        PracticeSpeechRate expected;
    };
    // Trace: A plays normal, then slow, then normal again; B starts normal; A after B starts
    // normal again; the preview does not count as a card tap, so the next A goes slow.
    const Step steps[] = {
        { &sentenceA, false, PracticeSpeechRate::normal },
        { &sentenceA, false, PracticeSpeechRate::slow },
        { &sentenceA, false, PracticeSpeechRate::normal },
        { &sentenceB, false, PracticeSpeechRate::normal },
        { &sentenceA, false, PracticeSpeechRate::normal },
        // A preview in between leaves the card's alternation alone.
        { nullptr, true, PracticeSpeechRate::normal },
        { &sentenceA, false, PracticeSpeechRate::slow },
    };
    // Before any tap, a sentence shows the normal rate.
    EXPECT_EQ(speech->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::normal);
    for (const Step& step : steps) {
        if (step.preview) {
            speech->previewPracticeVoice();
            settle();
        } else {
            tap(*step.text);
        }
        // A preview always speaks this fixed example sentence instead of a card's text.
        const QString expectedText
            = step.preview ? QStringLiteral("Here is a short example in my selected voice.") : *step.text;
        ASSERT_FALSE(spoken().empty());
        EXPECT_EQ(spoken().back().text, expectedText);
        // The rate reaches the fake as the float from systemSpeechRate(), so the expected rate is
        // converted the same way.
        EXPECT_FLOAT_EQ(spoken().back().rate, step.expected.systemSpeechRate());
        EXPECT_EQ(speech->playingPracticeText(), expectedText);
        if (!step.preview) {
            EXPECT_EQ(speech->displayedPracticeSpeechRate(*step.text), step.expected);
        }
    }
    EXPECT_EQ(speech->displayedPracticeSpeechRate(sentenceB), PracticeSpeechRate::normal);
    // Six of the seven steps are sentence taps and one is a preview.
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 6);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_previewed")), 1);
}

TEST_F(PracticeSpeechTest, TheSystemVoiceFallbackIsNoticedAndRecordedBeforeTheRequestsOwnEvent)
{
    tap(sentenceA);

    EXPECT_EQ(speech->practiceVoiceNotice(), fallbackNotice);
    EXPECT_FALSE(speech->preparingPracticeText());
    // The last two events show the order: the fallback is recorded first, then the request's own
    // played event.
    EXPECT_EQ(environment.coordinatorEvents().mid(environment.coordinatorEvents().size() - 2),
        (QStringList { QStringLiteral("practice_voice_system_fallback"), QStringLiteral("practice_example_played") }));

    // The next request clears the notice while it prepares.
    speech->previewPracticeVoice();
    // The notice is cleared the moment the new request starts, before it settles.
    EXPECT_FALSE(speech->practiceVoiceNotice());
    EXPECT_TRUE(speech->isPreparingPracticeVoice());
    EXPECT_EQ(speech->preparingPracticeText(), QStringLiteral("Here is a short example in my selected voice."));
    settle();
    // After settling, the preview's own event comes last, following any fallback event it
    // recorded.
    EXPECT_EQ(environment.coordinatorEvents().back(), QStringLiteral("practice_voice_previewed"));
}

// No sound server, say: the system voice makes no sound either, and the
// request is a failure, not a fallback that "finished" in silence.
TEST_F(PracticeSpeechTest, WhenNothingCanBePlayedTheFailureIsNoticedAndRecorded)
{
    // From now on the fake system voice reports this error instead of speaking.
    environment.systemSpeech.failSpeaking("The system voice could not be played: there is no audio output device.");
    tap(sentenceA);

    // The failure notice is different from the fallback notice.
    EXPECT_EQ(speech->practiceVoiceNotice(), QStringLiteral("暂时无法播放，请稍后重试。"));
    EXPECT_FALSE(speech->playingPracticeText());
    EXPECT_FALSE(speech->preparingPracticeText());
    EXPECT_EQ(environment.coordinatorEvents().back(), QStringLiteral("practice_voice_playback_failed"));
    // A failure is not counted as a fallback, and nothing counts as played.
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_system_fallback")), 0);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 0);
}

TEST_F(PracticeSpeechTest, ANewerRequestCancelsTheOneStillPreparingWhichThenChangesNothing)
{
    // The second tap cancels this one while it is still preparing.
    speech->playPracticeExample(sentenceA);
    // It still counts as a repeat tap of the same sentence, so it plays slow even though the first
    // tap never made a sound.
    speech->playPracticeExample(sentenceA);
    settle();

    ASSERT_EQ(spoken().size(), 1u);
    EXPECT_FLOAT_EQ(spoken().front().rate, PracticeSpeechRate(PracticeSpeechRate::slow).systemSpeechRate());
    // The cancelled request records no event, so only one play is counted.
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 1);

    speech->playPracticeExample(sentenceA);
    // A is cancelled before it plays; B is the only new utterance, bringing the total count to
    // two.
    speech->playPracticeExample(sentenceB);
    settle();
    ASSERT_EQ(spoken().size(), 2u);
    EXPECT_EQ(spoken().back().text, sentenceB);
    EXPECT_EQ(speech->playingPracticeText(), sentenceB);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 2);
}

TEST_F(PracticeSpeechTest, StoppingWhilePreparingLeavesNoSoundNoticeOrEvent)
{
    speech->playPracticeExample(sentenceA);
    speech->stopPracticeSpeech();
    // Between the two stops, the event loop gets a chance to deliver anything the first abandoned
    // request posted.
    QCoreApplication::processEvents();
    speech->playPracticeExample(sentenceB);
    speech->stopPracticeSpeech();
    // Waits for a synthesis attempt of its own, queued after the abandoned
    // ones, so they have come back by then.
    runTask(speech->preloadPracticeSpeech({ sentenceA, sentenceB }));
    // Delivers whatever the abandoned requests posted before the assertions check that nothing
    // changed.
    QCoreApplication::processEvents();

    EXPECT_TRUE(spoken().empty());
    EXPECT_FALSE(speech->practiceVoiceNotice());
    EXPECT_FALSE(speech->isPreparingPracticeVoice());
    EXPECT_FALSE(speech->playingPracticeText());
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 0);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_playback_failed")), 0);
}

TEST_F(PracticeSpeechTest, TheEndOfTheSoundClearsWhatPlaysButKeepsTheRateToAlternate)
{
    tap(sentenceA);
    ASSERT_EQ(speech->playingPracticeText(), sentenceA);

    // The fake ends the utterance it is speaking, as if the sound had run out.
    environment.systemSpeech.finishCurrent();
    QCoreApplication::processEvents();

    EXPECT_FALSE(speech->playingPracticeText());
    // The last played text is kept after the sound ends; only the "playing" state is cleared.
    EXPECT_EQ(speech->practicePlaybackText(), sentenceA);
    tap(sentenceA);
    // Because that text was kept, the rate alternation survives the end of the sound and this tap
    // goes slow.
    EXPECT_EQ(speech->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::slow);
}

TEST_F(PracticeSpeechTest, ChoosingAVoiceStopsTheSoundAndStartsEverySentenceNormalAgain)
{
    tap(sentenceA);
    tap(sentenceA);
    ASSERT_EQ(speech->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::slow);
    // Taken before the choice, so the check below proves the choice itself stopped the speech.
    const int stopsBefore = environment.systemSpeech.stopCount();

    speech->setPracticeVoiceIdentifier(QStringLiteral("am_adam"));

    EXPECT_GT(environment.systemSpeech.stopCount(), stopsBefore);
    EXPECT_FALSE(speech->playingPracticeText());
    EXPECT_FALSE(speech->practiceVoiceNotice());
    // Choosing a voice resets every sentence to start at the normal rate.
    EXPECT_EQ(speech->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::normal);
    EXPECT_EQ(environment.stores.speechVoice.load(), QStringLiteral("am_adam"));

    // The same voice again still stops what plays.
    tap(sentenceA);
    ASSERT_EQ(speech->playingPracticeText(), sentenceA);
    speech->setPracticeVoiceIdentifier(QStringLiteral("am_adam"));
    EXPECT_FALSE(speech->playingPracticeText());

    // An unknown voice stays in the field but is not stored.
    speech->setPracticeVoiceIdentifier(QStringLiteral("../x"));
    EXPECT_EQ(speech->practiceVoiceIdentifier(), QStringLiteral("../x"));
    // The store still holds the last voice it accepted.
    EXPECT_EQ(environment.stores.speechVoice.load(), QStringLiteral("am_adam"));
}

// The settings page shows what the controller publishes of the look at the
// disk: at start-up and whenever it is asked again, off the GUI thread.
TEST(PracticeSpeechKokoroAvailability, IsLookedForAtStartUpAndAgainOnRequestOffTheGuiThread)
{
    CoordinatorEnvironment environment;
    // These values are atomic because the model check runs on the speech executor, not the test's
    // thread.
    std::atomic<bool> modelMissing { true };
    std::atomic<int> modelChecks { 0 };
    std::atomic<int> modelChecksOnGuiThread { 0 };
    // This test only asks about availability; if synthesis were ever prepared, the throw would
    // show it.
    auto noPreparation = [](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
        throw std::runtime_error("not asked for");
    };
    // Counts every check and the ones made on the GUI thread, then answers according to
    // modelMissing.
    auto modelCheck = [&] {
        ++modelChecks;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++modelChecksOnGuiThread;
        }
        return !modelMissing;
    };
    SpeechPlaybackService playback(
        std::make_shared<KokoroSpeechWorker>(Corvale::testing::executors().speech, noPreparation, modelCheck),
        [](const QByteArray& wav) {
            return std::make_unique<Platform::qt::AudioPlayer>(wav, std::make_unique<Platform::qt::NullAudioOutput>());
        },
        environment.systemSpeech);
    PracticeSpeechController speech(playback, environment.stores.speechVoice);
    auto until = [&](KokoroAvailability expected) {
        return Corvale::testing::eventually([&] { return speech.kokoroAvailability() == expected; });
    };
    // The start-up check runs in the background, so right after construction the answer is still
    // unknown.
    EXPECT_EQ(speech.kokoroAvailability(), KokoroAvailability::unknown) << "looked for on the GUI thread";

    EXPECT_TRUE(until(KokoroAvailability::modelMissing));
    modelMissing = false;
    speech.refreshKokoroAvailability();
    // A refresh does not answer synchronously; the earlier result stays until the new check
    // finishes in the background.
    EXPECT_EQ(speech.kokoroAvailability(), KokoroAvailability::modelMissing) << "looked for on the GUI thread";
    EXPECT_TRUE(until(KokoroAvailability::available));
    // One check at start-up and one for the refresh, and neither ran on the GUI thread.
    EXPECT_EQ(modelChecks.load(), 2);
    EXPECT_EQ(modelChecksOnGuiThread.load(), 0);
}

// Made while the application runs, the model becomes a choice without a
// sentence trying it or the settings being opened; removed before it was
// loaded, it goes again. Folders on the way to it may not exist yet.
TEST(PracticeSpeechKokoroAvailability, FollowsTheModelFolderAsTheModelIsMadeAndRemoved)
{
    CoordinatorEnvironment environment;
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    const std::filesystem::path root = resources.path().toStdString();
    // None of the folders below the temporary root exist yet.
    const std::filesystem::path model = root / "MurmuroModels" / "Models" / "kokoro" / "kokoro_21_15s.mlmodelc";
    auto noPreparation = [](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
        throw std::runtime_error("not asked for");
    };
    SpeechPlaybackService playback(
        std::make_shared<KokoroSpeechWorker>(Corvale::testing::executors().speech, noPreparation,
            KokoroSpeechWorker::modelCheck([model] { return model; }), KokoroSpeechWorker::modelFoldersBelow({ root })),
        [](const QByteArray& wav) {
            return std::make_unique<Platform::qt::AudioPlayer>(wav, std::make_unique<Platform::qt::NullAudioOutput>());
        },
        environment.systemSpeech);
    PracticeSpeechController speech(playback, environment.stores.speechVoice);
    auto until = [](const std::function<bool()>& done) { return Corvale::testing::eventually(done); };
    ASSERT_NE(playback.kokoroModelWatch(), nullptr);
    // At first only the root exists, so it is the only folder watched.
    ASSERT_TRUE(until([&] {
        return speech.kokoroAvailability() == KokoroAvailability::modelMissing
            && playback.kokoroModelWatch()->watchedFolders() == QStringList { resources.path() };
    }));

    // As the converter leaves it: the tree made elsewhere, then moved in.
    QTemporaryDir staging;
    const std::filesystem::path made = std::filesystem::path(staging.path().toStdString()) / "MurmuroModels";
    // The path relative to MurmuroModels is Models/kokoro/kokoro_21_15s.mlmodelc, so the same tree
    // is rebuilt inside the staging folder.
    std::filesystem::create_directories(made / model.lexically_relative(root / "MurmuroModels"));
    // The file makes the model folder non-empty before the whole tree arrives.
    std::ofstream(made / model.lexically_relative(root / "MurmuroModels") / "model.pt") << "weights";
    // The finished tree arrives in a single rename, which the watch on the root has to notice.
    std::filesystem::rename(made, root / "MurmuroModels");
    // Nobody calls refreshKokoroAvailability() here; only the folder watch can bring about this
    // change.
    EXPECT_TRUE(until([&] { return speech.kokoroAvailability() == KokoroAvailability::available; }));

    std::filesystem::remove(model / "model.pt");
    // Deleting the file inside the model folder is seen only if that folder is now watched too.
    EXPECT_TRUE(until([&] { return speech.kokoroAvailability() == KokoroAvailability::modelMissing; }))
        << "the model's own folder is watched once it exists";
}

// Kokoro that synthesizes every sentence into a short tone, counting the
// syntheses, and an audio output that plays until the test ends it.
class KokoroPracticeSpeechTest : public ::testing::Test {
protected:
    // The controller is built in the body of the initializer list, after the playback member it
    // refers to.
    KokoroPracticeSpeechTest()
        : speech(std::make_unique<PracticeSpeechController>(playback, environment.stores.speechVoice))
    {
    }

    void settle()
    {
        ASSERT_TRUE(Corvale::testing::eventually([this] { return !speech->isPreparingPracticeVoice(); }))
            << "the practice request never settled";
    }

    KokoroSpeechWorker::Preparation preparation()
    {
        // Each synthesis returns 240 samples at 24,000 Hz, which is 10 ms of constant 0.25 tone,
        // and increments syntheses.
        return [this](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
            return {
                .useVoice = [](const std::string&, const Platform::CancellationToken&) {},
                .synthesize =
                    [this](const std::string&, const std::string&, const Platform::CancellationToken&) {
                        ++syntheses;
                        return Murmuro::AudioWAV::data(std::vector<float>(240, 0.25F), 24'000);
                    },
            };
        };
    }

    SpeechPlaybackService::AudioPlayerFactory playerFactory()
    {
        return [this](const QByteArray& wav) {
            using Platform::qt::NullAudioOutput;
            // This output plays until finish() is called, so the test controls when the audio
            // ends.
            auto output = std::make_unique<NullAudioOutput>(NullAudioOutput::Ending::onRequest);
            // Kept as a QPointer, so an output that has since been destroyed reads as null instead
            // of dangling.
            outputs.emplace_back(output.get());
            return std::make_unique<Platform::qt::AudioPlayer>(wav, std::move(output));
        };
    }

    CoordinatorEnvironment environment;
    // Incremented on the speech executor and read on the test thread.
    std::atomic<int> syntheses { 0 };
    std::vector<QPointer<Platform::qt::NullAudioOutput>> outputs;
    SpeechPlaybackService playback { std::make_shared<KokoroSpeechWorker>(
                                         Corvale::testing::executors().speech, preparation()),
        playerFactory(), environment.systemSpeech };
    std::unique_ptr<PracticeSpeechController> speech;
};

TEST_F(KokoroPracticeSpeechTest, ARepeatedTapWhileSynthesizingPlaysOnceSlowFromOneSynthesis)
{
    speech->playPracticeExample(sentenceA);
    speech->playPracticeExample(sentenceA);
    settle();

    // The repeated tap reuses the synthesis already under way instead of starting another one.
    EXPECT_EQ(syntheses.load(), 1);
    EXPECT_EQ(speech->playingPracticeText(), sentenceA);
    EXPECT_EQ(speech->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::slow);
    // The audio came from Kokoro, so there is no fallback notice.
    EXPECT_FALSE(speech->practiceVoiceNotice()) << "Kokoro audio is no fallback";
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 1);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_system_fallback")), 0);
    EXPECT_TRUE(environment.systemSpeech.spoken().empty());

    // The audio ends by itself.
    ASSERT_FALSE(outputs.empty());
    // The output must still be alive before the test ends it.
    ASSERT_TRUE(outputs.back());
    outputs.back()->finish();
    // Delivers the end of playback to the controller.
    QCoreApplication::processEvents();
    EXPECT_FALSE(speech->playingPracticeText());
    // As with the system voice, the last played text remains after the audio ends.
    EXPECT_EQ(speech->practicePlaybackText(), sentenceA);
}

} // namespace PracticeSpeechControllerTests
