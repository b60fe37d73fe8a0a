/*
 * Tests the coordinator's practice-speech requests (tapping a sentence, previewing a voice,
 * stopping, choosing a voice) by checking what was spoken, at which rate, and which notices and
 * events were recorded. PracticeSpeechTest uses the environment's own coordinator, where every
 * sentence falls through to the fake system voice. KokoroPracticeSpeechTest builds its own
 * coordinator around a speech playback service whose synthesis returns a short tone and whose
 * audio outputs end only when the test finishes them. Because synthesis ends on the speech
 * executor, each test starts a request and then runs the event loop until isPreparingPracticeVoice
 * is false before it asserts.
 */
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Platform/qt/NullAudioOutput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <atomic>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorPracticeSpeechTests {

// Two distinct sentences, so the rate alternation that belongs to one sentence can be told apart
// from a switch to another sentence.
const QString sentenceA = QStringLiteral("Could you walk me through the numbers?");
const QString sentenceB = QStringLiteral("Let me check and get back to you.");
// Compared literally with practiceVoiceNotice after a sentence has fallen through to the system
// voice.
const QString fallbackNotice = QStringLiteral("内置自然人声暂时无法使用，已改用系统人声。");

// Without Kokoro models in tests every sentence reaches the system voice,
// which the environment's fake stands in for.
class PracticeSpeechTest : public ::testing::Test {
protected:
    // Runs the event loop until the request under way has settled; the
    // synthesis attempt ends on the speech executor.
    void settle()
    {
        // The ten-second cap makes a request that never settles fail the assertion below instead
        // of hanging the test.
        const QDeadlineTimer deadline(std::chrono::seconds(10));
        while (coordinator->isPreparingPracticeVoice() && !deadline.hasExpired()) {
            // WaitForMoreEvents with a 20 ms limit blocks until the executor posts back, rather
            // than busy-spinning, and still rechecks the deadline regularly.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        // An ASSERT inside a helper only returns from settle, so the calling test continues after
        // this failure.
        ASSERT_FALSE(coordinator->isPreparingPracticeVoice()) << "the practice request never settled";
        // One more pass delivers anything that was posted while the request settled, so the test
        // reads the state after those events.
        QCoreApplication::processEvents();
    }

    void tap(const QString& text)
    {
        coordinator->playPracticeExample(text);
        settle();
    }

    // Returns the fake's record of utterances in the order they were spoken; back() is the most
    // recent one.
    const std::vector<Platform::qt::FakeSystemSpeech::Utterance>& spoken() const
    {
        return environment.systemSpeech.spoken();
    }

    // Declared before coordinator, so it is constructed first and destroyed last, and it outlives
    // the coordinator launched from it.
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator = environment.launch();
};

TEST_F(PracticeSpeechTest, TappingASentenceAgainAlternatesItsRateAndAnotherSentenceStartsNormal)
{
    struct Step {
        const QString* text;
        bool preview;
        PracticeSpeechRate expected;
    };
    // Trace: A plays normal, A again plays slow, A a third time plays normal. B starts normal, and
    // then A starts normal again because another sentence came in between. The preview does not
    // reset A, so the last tap of A plays slow.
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
    EXPECT_EQ(coordinator->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::normal);
    for (const Step& step : steps) {
        if (step.preview) {
            coordinator->previewPracticeVoice();
            settle();
        } else {
            tap(*step.text);
        }
        const QString expectedText
            = step.preview ? QStringLiteral("Here is a short example in my selected voice.") : *step.text;
        ASSERT_FALSE(spoken().empty());
        EXPECT_EQ(spoken().back().text, expectedText);
        // Compares the rate handed to the fake with the enum's systemSpeechRate mapping, using
        // float equality.
        EXPECT_FLOAT_EQ(spoken().back().rate, step.expected.systemSpeechRate());
        EXPECT_EQ(coordinator->playingPracticeText(), expectedText);
        if (!step.preview) {
            // The displayed rate is the one just played, and the next tap of the same sentence
            // flips it.
            EXPECT_EQ(coordinator->displayedPracticeSpeechRate(*step.text), step.expected);
        }
    }
    EXPECT_EQ(coordinator->displayedPracticeSpeechRate(sentenceB), PracticeSpeechRate::normal);
    // Six of the seven steps are taps; the preview is counted under its own event.
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 6);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_previewed")), 1);
}

TEST_F(PracticeSpeechTest, TheSystemVoiceFallbackIsNoticedAndRecordedBeforeTheRequestsOwnEvent)
{
    tap(sentenceA);

    // The test environment has no built-in voice, so the very first tap already falls back and
    // raises the notice.
    EXPECT_EQ(coordinator->practiceVoiceNotice(), fallbackNotice);
    EXPECT_FALSE(coordinator->preparingPracticeText());
    // The fallback event must come immediately before the play event, which makes these the last
    // two coordinator events.
    EXPECT_EQ(environment.coordinatorEvents().mid(environment.coordinatorEvents().size() - 2),
        (QStringList { QStringLiteral("practice_voice_system_fallback"), QStringLiteral("practice_example_played") }));

    // The next request clears the notice while it prepares.
    coordinator->previewPracticeVoice();
    // The notice is cleared synchronously by the new request, before any settling.
    EXPECT_FALSE(coordinator->practiceVoiceNotice());
    EXPECT_TRUE(coordinator->isPreparingPracticeVoice());
    // preparingPracticeText already holds the preview's fixed sentence while the request is still
    // pending.
    EXPECT_EQ(coordinator->preparingPracticeText(), QStringLiteral("Here is a short example in my selected voice."));
    settle();
    EXPECT_EQ(environment.coordinatorEvents().back(), QStringLiteral("practice_voice_previewed"));
}

// No sound server, say: the system voice makes no sound either, and the
// request is a failure, not a fallback that "finished" in silence.
TEST_F(PracticeSpeechTest, WhenNothingCanBePlayedTheFailureIsNoticedAndRecorded)
{
    // From here on, every utterance the fake is asked to speak fails with this message.
    environment.systemSpeech.failSpeaking("The system voice could not be played: there is no audio output device.");
    tap(sentenceA);

    // A failure notice that differs from the fallback notice.
    EXPECT_EQ(coordinator->practiceVoiceNotice(), QStringLiteral("暂时无法播放，请稍后重试。"));
    EXPECT_FALSE(coordinator->playingPracticeText());
    EXPECT_FALSE(coordinator->preparingPracticeText());
    EXPECT_EQ(environment.coordinatorEvents().back(), QStringLiteral("practice_voice_playback_failed"));
    // The system voice was attempted but produced no sound, so no fallback is recorded and no play
    // is recorded.
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_system_fallback")), 0);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 0);
}

TEST_F(PracticeSpeechTest, ANewerRequestCancelsTheOneStillPreparingWhichThenChangesNothing)
{
    coordinator->playPracticeExample(sentenceA);
    // The second request arrives while the first is still preparing; the first never plays but
    // still counts for the alternation.
    coordinator->playPracticeExample(sentenceA);
    settle();

    ASSERT_EQ(spoken().size(), 1u);
    // Slow rate proves the point: the cancelled first request took the normal turn, so the
    // surviving second one plays slow.
    EXPECT_FLOAT_EQ(spoken().front().rate, PracticeSpeechRate(PracticeSpeechRate::slow).systemSpeechRate());
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 1);

    coordinator->playPracticeExample(sentenceA);
    // A newer request for a different sentence also cancels the pending one, so only B is added to
    // what was spoken.
    coordinator->playPracticeExample(sentenceB);
    settle();
    ASSERT_EQ(spoken().size(), 2u);
    EXPECT_EQ(spoken().back().text, sentenceB);
    EXPECT_EQ(coordinator->playingPracticeText(), sentenceB);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 2);
}

TEST_F(PracticeSpeechTest, StoppingWhilePreparingLeavesNoSoundNoticeOrEvent)
{
    coordinator->playPracticeExample(sentenceA);
    coordinator->stopPracticeSpeech();
    // Runs the event loop between the two play-and-stop pairs, so the first stopped request is not
    // merely still queued when the second begins.
    QCoreApplication::processEvents();
    coordinator->playPracticeExample(sentenceB);
    coordinator->stopPracticeSpeech();
    // Waits for a synthesis attempt of its own, queued after the abandoned
    // ones, so they have come back by then.
    runTask(coordinator->preloadPracticeSpeech({ sentenceA, sentenceB }));
    QCoreApplication::processEvents();

    // Neither stopped request was spoken, raised a notice, or recorded a play or failure event.
    EXPECT_TRUE(spoken().empty());
    EXPECT_FALSE(coordinator->practiceVoiceNotice());
    EXPECT_FALSE(coordinator->isPreparingPracticeVoice());
    EXPECT_FALSE(coordinator->playingPracticeText());
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 0);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_playback_failed")), 0);
}

TEST_F(PracticeSpeechTest, TheEndOfTheSoundClearsWhatPlaysButKeepsTheRateToAlternate)
{
    tap(sentenceA);
    ASSERT_EQ(coordinator->playingPracticeText(), sentenceA);

    // Makes the fake report the end of the current utterance, which the coordinator receives on
    // the next event pass.
    environment.systemSpeech.finishCurrent();
    QCoreApplication::processEvents();

    EXPECT_FALSE(coordinator->playingPracticeText());
    // practicePlaybackText keeps the last sentence after the sound ends, and that is what lets the
    // next tap of the same sentence play slow.
    EXPECT_EQ(coordinator->practicePlaybackText(), sentenceA);
    tap(sentenceA);
    EXPECT_EQ(coordinator->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::slow);
}

TEST_F(PracticeSpeechTest, ChoosingAVoiceStopsTheSoundAndStartsEverySentenceNormalAgain)
{
    tap(sentenceA);
    tap(sentenceA);
    ASSERT_EQ(coordinator->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::slow);
    // Baseline taken so the check below counts only the stops caused by choosing a voice.
    const int stopsBefore = environment.systemSpeech.stopCount();

    coordinator->setPracticeVoiceIdentifier(QStringLiteral("am_adam"));

    EXPECT_GT(environment.systemSpeech.stopCount(), stopsBefore);
    EXPECT_FALSE(coordinator->playingPracticeText());
    EXPECT_FALSE(coordinator->practiceVoiceNotice());
    // A newly chosen voice resets every sentence's alternation back to normal.
    EXPECT_EQ(coordinator->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::normal);
    EXPECT_EQ(environment.stores.speechVoice.load(), QStringLiteral("am_adam"));

    // The same voice again still stops what plays.
    tap(sentenceA);
    ASSERT_EQ(coordinator->playingPracticeText(), sentenceA);
    // Choosing the already stored voice still stops whatever is playing.
    coordinator->setPracticeVoiceIdentifier(QStringLiteral("am_adam"));
    EXPECT_FALSE(coordinator->playingPracticeText());

    // An unknown voice stays in the field but is not stored.
    coordinator->setPracticeVoiceIdentifier(QStringLiteral("../x"));
    // The field echoes whatever was entered, but the store keeps the last accepted voice.
    EXPECT_EQ(coordinator->practiceVoiceIdentifier(), QStringLiteral("../x"));
    EXPECT_EQ(environment.stores.speechVoice.load(), QStringLiteral("am_adam"));
}

// Kokoro that synthesizes every sentence into a short tone, counting the
// syntheses, and an audio output that plays until the test ends it.
class KokoroPracticeSpeechTest : public ::testing::Test {
protected:
    // Reuses every service from the environment except speechPlayback, which is replaced by this
    // fixture's playback member. That member is initialised before the constructor body runs.
    KokoroPracticeSpeechTest()
    {
        AppCoordinatorServices made = environment.services();
        coordinator = std::make_unique<AppCoordinator>(AppCoordinatorServices {
            .audioCapture = made.audioCapture,
            .murmuroTranscriptionService = made.murmuroTranscriptionService,
            .makeSpeechTranscriptionService = made.makeSpeechTranscriptionService,
            .engine = made.engine,
            .speechPlayback = playback,
            .makeBackendReview = made.makeBackendReview,
            .sessionStore = made.sessionStore,
            .localDataOwnership = made.localDataOwnership,
            .account = made.account,
            .clock = made.clock,
            .stores = made.stores,
            .microphonePermission = made.microphonePermission,
        });
        // Blocks until the coordinator reports that it has started, so tests begin from a ready
        // state.
        runTask(untilStarted(*coordinator));
    }

    // Same loop as in PracticeSpeechTest, but without the extra event pass at the end; finishing
    // the output and processing events is left to the test.
    void settle()
    {
        const QDeadlineTimer deadline(std::chrono::seconds(10));
        while (coordinator->isPreparingPracticeVoice() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        ASSERT_FALSE(coordinator->isPreparingPracticeVoice()) << "the practice request never settled";
    }

    // Ignores the voice name and the cancellation token, and useVoice does nothing. Each synthesis
    // returns 240 samples of 0.25 at 24 000 Hz, which is 10 ms of sound.
    KokoroSpeechWorker::Preparation preparation()
    {
        return [this](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
            return {
                .useVoice = [](const std::string&, const Platform::CancellationToken&) {},
                .synthesize =
                    [this](const std::string&, const std::string&, const Platform::CancellationToken&) {
                        // Atomic because synthesize runs on the speech executor while the test
                        // reads the count on the main thread.
                        ++syntheses;
                        return Murmuro::AudioWAV::data(std::vector<float>(240, 0.25F), 24'000);
                    },
            };
        };
    }

    SpeechPlaybackService::AudioPlayerFactory playerFactory()
    {
        // Every WAV gets a NullAudioOutput that ends only on request, and that output is recorded
        // so the test can end the sound itself.
        return [this](const QByteArray& wav) {
            using Platform::qt::NullAudioOutput;
            auto output = std::make_unique<NullAudioOutput>(NullAudioOutput::Ending::onRequest);
            // Stored as a QPointer, which becomes null if the player destroys its output; the
            // check before finish() relies on this.
            outputs.emplace_back(output.get());
            return std::make_unique<Platform::qt::AudioPlayer>(wav, std::move(output));
        };
    }

    // Declaration order matters: environment, syntheses and outputs must exist before playback,
    // whose initialiser captures this and uses environment.systemSpeech. The coordinator is
    // declared last.
    CoordinatorEnvironment environment;
    std::atomic<int> syntheses { 0 };
    std::vector<QPointer<Platform::qt::NullAudioOutput>> outputs;
    SpeechPlaybackService playback { std::make_shared<KokoroSpeechWorker>(
                                         Corvale::testing::executors().speech, preparation()),
        playerFactory(), environment.systemSpeech };
    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(KokoroPracticeSpeechTest, ARepeatedTapWhileSynthesizingPlaysOnceSlowFromOneSynthesis)
{
    coordinator->playPracticeExample(sentenceA);
    coordinator->playPracticeExample(sentenceA);
    settle();

    // Both requests for the same sentence were served by a single synthesis, yet the second one's
    // slow rate applies.
    EXPECT_EQ(syntheses.load(), 1);
    EXPECT_EQ(coordinator->playingPracticeText(), sentenceA);
    EXPECT_EQ(coordinator->displayedPracticeSpeechRate(sentenceA), PracticeSpeechRate::slow);
    EXPECT_FALSE(coordinator->practiceVoiceNotice()) << "Kokoro audio is no fallback";
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_example_played")), 1);
    EXPECT_EQ(environment.events.count(QStringLiteral("practice_voice_system_fallback")), 0);
    // Synthesized audio played, so the system voice spoke nothing.
    EXPECT_TRUE(environment.systemSpeech.spoken().empty());

    // The audio ends by itself.
    ASSERT_FALSE(outputs.empty());
    ASSERT_TRUE(outputs.back());
    // Ends the on-request output, standing in for the audio running out.
    outputs.back()->finish();
    QCoreApplication::processEvents();
    EXPECT_FALSE(coordinator->playingPracticeText());
    EXPECT_EQ(coordinator->practicePlaybackText(), sentenceA);
}

} // namespace AppCoordinatorPracticeSpeechTests
