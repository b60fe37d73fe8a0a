/*
 * Tests SpeechPlaybackService, which gets sentence audio from a Kokoro worker on an executor,
 * caches it by a key of trimmed text and voice, plays it through players made by an injected
 * factory, and falls back to the system voice when preparation, decoding or output fails. The
 * fixture wires a fake Kokoro engine whose syntheses can be held and released, a one-thread
 * executor, a factory that records each output and player it creates, and a fake system speech. A
 * counter checks that the playback-finished callback fires once per end of playback. Coroutine
 * tasks are driven to completion with runTask, and settle() drains queued events and deferred
 * deletions.
 */
#include "Corvale/practice-speech/SpeechPlaybackService.h"

#include "Corvale/practice-speech/tests/FakeKokoroEngine.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/NullAudioOutput.h"
#include "Platform/qt/testing/FakeSystemSpeech.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace Corvale {
namespace SpeechPlaybackServiceTests {
namespace {

using Platform::qt::AudioPlayer;
using Platform::qt::NullAudioOutput;
using Voice = Platform::qt::SystemSpeech::Voice;

// The one voice every request uses unless a test names another; cache keys combine it with the
// text.
const QString heart = QStringLiteral("af_heart");

// Lets queued signals, zero timers and deferred deletions run.
void settle()
{
    // Several rounds, because handling one event or deletion can post further ones.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void preloadAndWait(SpeechPlaybackService& service, const QStringList& texts)
{
    runTask(service.preload(texts, heart));
}

class SpeechPlaybackServiceTest : public ::testing::Test {
protected:
    SpeechPlaybackServiceTest()
    {
        // Registered at construction, so the counter sees every playback end in every test.
        service_.setOnPlaybackFinished([this] { ++finished_; });
    }

    // Nothing may stay held when the executor waits for its work.
    ~SpeechPlaybackServiceTest() override { kokoro_.releaseSyntheses(); }

    // Each created output and player is recorded through a QPointer, which becomes null once the
    // object is deleted, so tests can tell stopped, discarded playback from playback still alive.
    // ending_ is read at call time, so a test can change it before speaking.
    SpeechPlaybackService::AudioPlayerFactory playerFactory()
    {
        return [this](const QByteArray& wav) {
            auto output = std::make_unique<NullAudioOutput>(ending_);
            NullAudioOutput* const rawOutput = output.get();
            auto player = std::make_unique<AudioPlayer>(wav, std::move(output));
            // The raw pointer is taken before ownership of the output moves into the AudioPlayer.
            outputs_.emplace_back(rawOutput);
            players_.emplace_back(player.get());
            return player;
        };
    }

    // Speaks with the fixture voice, the normal rate and an empty cancellation token unless told
    // otherwise, and waits for the result.
    SpeechPlaybackResult speak(const QString& text, PracticeSpeechRate rate = PracticeSpeechRate::normal,
        const Platform::CancellationToken& cancellation = {})
    {
        return runTask(service_.speak(text, heart, rate, cancellation));
    }

    // Uses the service's own key function, so the tests assume nothing about the key format.
    QString keyOf(const QString& text, const QString& voice = heart) const
    {
        return SpeechPlaybackService::cacheKey(text, voice);
    }

    fakes::FakeKokoroEngine kokoro_;
    // A single worker thread, on which syntheses run one at a time.
    Platform::qt::Executor engine_ { QStringLiteral("test-engine"), 1 };
    // onRequest keeps an output playing until finish() is called on it, so playback stays
    // observable until the test ends it.
    NullAudioOutput::Ending ending_ = NullAudioOutput::Ending::onRequest;
    std::vector<QPointer<NullAudioOutput>> outputs_;
    std::vector<QPointer<AudioPlayer>> players_;
    Platform::qt::FakeSystemSpeech systemSpeech_;
    // Declared after every member the service or the factory lambda uses, because members are
    // initialized in declaration order.
    SpeechPlaybackService service_ { std::make_shared<KokoroSpeechWorker>(engine_, kokoro_.preparation()),
        playerFactory(), systemSpeech_ };
    int finished_ = 0;
};

TEST_F(SpeechPlaybackServiceTest, ConcurrentRequestsForOneSentenceShareOneSynthesis)
{
    // Holding syntheses keeps the first request in flight, so the second must join it instead of
    // hitting the cache.
    kokoro_.holdSyntheses();
    QCoro::Task<QByteArray> first = service_.audioData(QStringLiteral("Let me check."), heart);
    // The padded text trims to the same key, so it shares the pending synthesis; the engine
    // records one "voice:text" entry.
    QCoro::Task<QByteArray> second = service_.audioData(QStringLiteral("  Let me check.\n"), heart);
    kokoro_.releaseSyntheses();

    const QByteArray expected = fakes::FakeKokoroEngine::audioFor("Let me check.");
    EXPECT_EQ(runTask(std::move(first)), expected);
    EXPECT_EQ(runTask(std::move(second)), expected);
    EXPECT_EQ(kokoro_.synthesized(), std::vector<std::string> { "af_heart:Let me check." });
    EXPECT_EQ(service_.audioCache().count(), 1);

    // The trailing ideographic space is trimmed as well, and a cached key yields a task that is
    // ready without waiting.
    QCoro::Task<QByteArray> hit = service_.audioData(QStringLiteral("Let me check.\u3000"), heart);
    EXPECT_TRUE(hit.isReady()) << "a cache hit answers at once";
    EXPECT_EQ(runTask(std::move(hit)), expected);
    runTask(service_.audioData(QStringLiteral("Let me check."), QStringLiteral("am_adam")));
    EXPECT_EQ(kokoro_.synthesized().size(), 2u) << "another voice is another entry";
    // Preparation runs once for the engine, even across two voices.
    EXPECT_EQ(kokoro_.preparations.load(), 1);
}

TEST_F(SpeechPlaybackServiceTest, AFailedSynthesisIsNotCachedAndTheNextRequestSynthesizesAgain)
{
    // A failing text raises TTSError and leaves no cache entry, so clearing the failure lets the
    // next request synthesize afresh.
    kokoro_.failingTexts = { "Sorry." };
    EXPECT_THROW(runTask(service_.audioData(QStringLiteral("Sorry."), heart)), Murmuro::TTSError);
    EXPECT_FALSE(service_.audioCache().contains(keyOf(QStringLiteral("Sorry."))));

    kokoro_.failingTexts.clear();
    EXPECT_EQ(
        runTask(service_.audioData(QStringLiteral("Sorry."), heart)), fakes::FakeKokoroEngine::audioFor("Sorry."));
    EXPECT_EQ(kokoro_.synthesized().size(), 2u);
}

TEST_F(SpeechPlaybackServiceTest, ACancelledSpeakerMakesNoSoundButItsSynthesisStillFillsTheCache)
{
    // Cancelling before the release makes speak throw CancellationError without creating a player,
    // speaking or reporting an end, yet the synthesis still completes and is cached.
    kokoro_.holdSyntheses();
    Platform::CancellationSource cancel;
    QCoro::Task<SpeechPlaybackResult> speaking
        = service_.speak(QStringLiteral("Next slide."), heart, PracticeSpeechRate::normal, cancel.token());
    cancel.cancel();
    kokoro_.releaseSyntheses();

    EXPECT_THROW(runTask(std::move(speaking)), Platform::CancellationError);
    EXPECT_TRUE(players_.empty());
    EXPECT_TRUE(systemSpeech_.spoken().empty());
    EXPECT_TRUE(service_.audioCache().contains(keyOf(QStringLiteral("Next slide."))));
    EXPECT_EQ(finished_, 0);
}

TEST_F(SpeechPlaybackServiceTest, PreloadsEachDistinctSentenceInTurnAndSkipsFailures)
{
    // Duplicates after trimming and empty or whitespace-only texts are skipped, and the failure of
    // the first text does not stop the second, so exactly two syntheses run.
    kokoro_.failingTexts = { "First point." };
    runTask(service_.preload({ QStringLiteral("First point."), QStringLiteral(" First point."), QString(),
                                 QStringLiteral(" \n"), QStringLiteral("Second point.") },
        heart));
    EXPECT_EQ(kokoro_.synthesized(), (std::vector<std::string> { "af_heart:First point.", "af_heart:Second point." }));
    EXPECT_TRUE(service_.audioCache().contains(keyOf(QStringLiteral("Second point."))));

    Platform::CancellationSource cancel;
    cancel.cancel();
    // A token cancelled before the call stops the preload from starting any synthesis.
    runTask(service_.preload({ QStringLiteral("Third point.") }, heart, cancel.token()));
    EXPECT_EQ(kokoro_.synthesized().size(), 2u) << "a cancelled preload starts nothing";
}

TEST_F(SpeechPlaybackServiceTest, PinsTheTrimmedDistinctSentencesOfACallOnce)
{
    // " Thanks. " trims to "Thanks." and the empty text is ignored, so one call pins the key once;
    // the second call adds a second pin, and it takes two hides to clear it.
    const QStringList texts { QStringLiteral("Thanks."), QStringLiteral(" Thanks. "), QStringLiteral("") };
    service_.setVisible(texts, heart, true);
    service_.setVisible({ QStringLiteral("Thanks.") }, heart, true);
    EXPECT_TRUE(service_.audioCache().isVisible(keyOf(QStringLiteral("Thanks."))));
    // Pins are per voice: the same text under another voice is a different key.
    EXPECT_FALSE(service_.audioCache().isVisible(keyOf(QStringLiteral("Thanks."), QStringLiteral("am_adam"))));

    service_.setVisible(texts, heart, false);
    EXPECT_TRUE(service_.audioCache().isVisible(keyOf(QStringLiteral("Thanks.")))) << "the second card's pin stays";
    service_.setVisible(texts, heart, false);
    EXPECT_FALSE(service_.audioCache().isVisible(keyOf(QStringLiteral("Thanks."))));
}

TEST_F(SpeechPlaybackServiceTest, PlaysKokoroAudioAtThePracticeRate)
{
    // The slow rate plays at 0.7 and the normal at 1.0, both on rate-enabled players of the same
    // cached audio.
    EXPECT_EQ(speak(QStringLiteral("Good morning."), PracticeSpeechRate::slow), SpeechPlaybackResult::kokoro);
    ASSERT_EQ(players_.size(), 1u);
    EXPECT_TRUE(players_[0]->enableRate());
    EXPECT_EQ(players_[0]->rate(), 0.7F);
    EXPECT_TRUE(players_[0]->isPlaying());

    EXPECT_EQ(speak(QStringLiteral("Good morning.")), SpeechPlaybackResult::kokoro);
    ASSERT_EQ(players_.size(), 2u);
    EXPECT_EQ(players_[1]->rate(), 1.0F);
    EXPECT_EQ(kokoro_.synthesized().size(), 1u) << "both rates play the one cached audio";
    EXPECT_TRUE(systemSpeech_.spoken().empty());
}

TEST_F(SpeechPlaybackServiceTest, LeavingPlaybackReportsItsEndExactlyOnce)
{
    // Stopping with nothing playing reports no end.
    service_.stop();
    EXPECT_EQ(finished_, 0) << "stopping while idle";

    speak(QStringLiteral("One."));
    ASSERT_EQ(players_.size(), 1u);
    const QPointer<AudioPlayer> stopped = players_[0];
    // stop() reports the end at once; the stopped player still exists because its deletion is
    // deferred, and its later finishedPlaying signal is ignored.
    service_.stop();
    EXPECT_EQ(finished_, 1);
    ASSERT_TRUE(stopped) << "no event loop ran since the stop";
    Q_EMIT stopped->finishedPlaying(true);
    EXPECT_EQ(finished_, 1) << "a late finish of the stopped player changes nothing";

    speak(QStringLiteral("Two."));
    // Starting Three stops Two, which counts as Two's end.
    speak(QStringLiteral("Three."));
    EXPECT_EQ(finished_, 2) << "the new speak stopped the playing audio";
    ASSERT_EQ(outputs_.size(), 3u);
    EXPECT_FALSE(outputs_[1] && outputs_[1]->isPlaying());

    // Finishing the output ends playback; settle() delivers that end, which is reported once.
    outputs_[2]->finish();
    settle();
    EXPECT_EQ(finished_, 3) << "the natural end";
    service_.stop();
    EXPECT_EQ(finished_, 3) << "nothing was playing any more";
}

TEST_F(SpeechPlaybackServiceTest, TheSystemVoiceReportsItsEndOnceAndAStoppedUtteranceNothing)
{
    // With preparation failing, speech goes to the system voice, and finishing the utterance
    // reports the end.
    kokoro_.preparationFails = true;
    EXPECT_EQ(speak(QStringLiteral("One.")), SpeechPlaybackResult::systemFallback);
    systemSpeech_.finishCurrent();
    EXPECT_EQ(finished_, 1);

    speak(QStringLiteral("Two."));
    // stop() reports at once, so the stopped utterance's cancellation that arrives later must not
    // be counted again.
    service_.stop();
    EXPECT_EQ(finished_, 2);
    settle(); // the stopped utterance's cancellation arrives now
    EXPECT_EQ(finished_, 2);

    speak(QStringLiteral("Three."));
    // Cancelling the active utterance from the voice's side still ends its playback.
    systemSpeech_.cancelCurrent();
    EXPECT_EQ(finished_, 3) << "a cancelled utterance ends its playback too";
}

TEST_F(SpeechPlaybackServiceTest, OverlappingSpeaksWithoutCancellationNeverSoundTogether)
{
    // Both requests wait on held syntheses; once released, the first output ends up stopped or
    // deleted, only the second plays, and the first's end is the only one reported.
    kokoro_.holdSyntheses();
    QCoro::Task<SpeechPlaybackResult> first = service_.speak(QStringLiteral("A."), heart, PracticeSpeechRate::normal);
    QCoro::Task<SpeechPlaybackResult> second = service_.speak(QStringLiteral("B."), heart, PracticeSpeechRate::normal);
    kokoro_.releaseSyntheses();
    runTask(std::move(first));
    runTask(std::move(second));

    ASSERT_EQ(outputs_.size(), 2u);
    EXPECT_FALSE(outputs_[0] && outputs_[0]->isPlaying());
    EXPECT_TRUE(outputs_[1]->isPlaying());
    EXPECT_EQ(finished_, 1);
}

TEST_F(SpeechPlaybackServiceTest, WithoutTheModelEverySpeakFallsBackUntrimmedAndPreparesAgain)
{
    // The system voice gets the untrimmed text at 0.48 for normal and 0.34 for slow, through the
    // voice set for en-US, and each speak retries preparation.
    kokoro_.preparationFails = true;
    systemSpeech_.setVoiceForLanguage(QStringLiteral("en-US"), Voice { QStringLiteral("us"), QStringLiteral("en-US") });

    EXPECT_EQ(speak(QStringLiteral("  Shall we start?\n")), SpeechPlaybackResult::systemFallback);
    EXPECT_EQ(speak(QStringLiteral("Shall we start?"), PracticeSpeechRate::slow), SpeechPlaybackResult::systemFallback);

    EXPECT_EQ(kokoro_.preparations.load(), 2);
    ASSERT_EQ(systemSpeech_.spoken().size(), 2u);
    EXPECT_EQ(systemSpeech_.spoken()[0].text, QStringLiteral("  Shall we start?\n"));
    EXPECT_EQ(systemSpeech_.spoken()[0].rate, 0.48F);
    EXPECT_EQ(systemSpeech_.spoken()[1].rate, 0.34F);
    EXPECT_EQ(systemSpeech_.spoken()[1].voice, (Voice { QStringLiteral("us"), QStringLiteral("en-US") }));
    EXPECT_TRUE(players_.empty());
}

// Each try held back the system voice; the model is looked for again when
// the disk is checked.
TEST(SpeechPlaybackServiceWithoutAModel, OnceTheModelIsKnownMissingSentencesGoStraightToTheSystemVoice)
{
    // The model check lets the worker learn the model is missing after one failed preparation;
    // later speaks and preloads skip preparation, and kokoroAvailabilityChanged fires only when
    // the availability changes.
    fakes::FakeKokoroEngine kokoro;
    kokoro.modelMissing = true;
    Platform::qt::Executor engine(QStringLiteral("test-engine"), 1);
    Platform::qt::FakeSystemSpeech systemSpeech;
    SpeechPlaybackService service(
        std::make_shared<KokoroSpeechWorker>(engine, kokoro.preparation(), kokoro.modelCheck()),
        [](const QByteArray& wav) { return std::make_unique<AudioPlayer>(wav, std::make_unique<NullAudioOutput>()); },
        systemSpeech);
    int changes = 0;
    QObject::connect(&service, &SpeechPlaybackService::kokoroAvailabilityChanged, &service, [&] { ++changes; });
    auto speak = [&](const QString& text) { return runTask(service.speak(text, heart, PracticeSpeechRate::normal)); };
    EXPECT_EQ(service.kokoroAvailability(), KokoroAvailability::unknown);

    // The first sentence tries, and learns the model is missing.
    for (const QString& text : { QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.") }) {
        EXPECT_EQ(speak(text), SpeechPlaybackResult::systemFallback);
    }
    preloadAndWait(service, { QStringLiteral("Four.") });
    EXPECT_EQ(kokoro.preparations.load(), 1);
    EXPECT_EQ(service.kokoroAvailability(), KokoroAvailability::modelMissing);
    EXPECT_EQ(systemSpeech.spoken().size(), 3u);
    EXPECT_EQ(changes, 1);

    // Rechecking while the model is still missing returns the same state and emits no change.
    EXPECT_EQ(runTask(service.refreshKokoroAvailability()), KokoroAvailability::modelMissing);
    EXPECT_EQ(speak(QStringLiteral("Five.")), SpeechPlaybackResult::systemFallback);
    EXPECT_EQ(kokoro.preparations.load(), 1);

    // The user made the model.
    kokoro.modelMissing = false;
    // Finding the model emits a second change, and the next speak prepares again and plays through
    // Kokoro.
    EXPECT_EQ(runTask(service.refreshKokoroAvailability()), KokoroAvailability::available);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(speak(QStringLiteral("Six.")), SpeechPlaybackResult::kokoro);
    EXPECT_EQ(kokoro.preparations.load(), 2);
    EXPECT_EQ(service.kokoroAvailability(), KokoroAvailability::available);
}

TEST_F(SpeechPlaybackServiceTest, TheFallbackPrefersAvaThenSamanthaThenZoeInAmericanEnglish)
{
    // The fallback picks Ava, then Samantha, then Zoe, matched by exact name and en-US only;
    // otherwise it uses the en-US language voice, and with none the utterance carries no voice.
    kokoro_.preparationFails = true;
    const Voice system { QStringLiteral("default"), QStringLiteral("en-US") };
    const Voice ava { QStringLiteral("Ava"), QStringLiteral("en-US") };
    const Voice samantha { QStringLiteral("Samantha"), QStringLiteral("en-US") };
    const Voice zoe { QStringLiteral("Zoe"), QStringLiteral("en-US") };
    const Voice britishAva { QStringLiteral("Ava"), QStringLiteral("en-GB") };
    const Voice lowerAva { QStringLiteral("ava"), QStringLiteral("en-US") };
    struct Case {
        const char* name;
        QList<Voice> installed;
        std::optional<Voice> languageVoice;
        std::optional<Voice> expected;
    };
    const Case cases[] = {
        { "Ava first", { zoe, samantha, ava }, system, ava },
        { "Samantha before Zoe whatever the list order", { zoe, samantha }, system, samantha },
        { "Zoe", { britishAva, zoe }, system, zoe },
        { "only a British Ava: the en-US voice", { britishAva, lowerAva }, system, system },
        { "nothing for en-US: the default voice", { britishAva }, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the installed voices, and spoken().back() is the utterance this case
        // just made.
        systemSpeech_.setVoices(c.installed);
        systemSpeech_.setVoiceForLanguage(QStringLiteral("en-US"), c.languageVoice);
        speak(QStringLiteral("Hello."));
        EXPECT_EQ(systemSpeech_.spoken().back().voice, c.expected);
    }
}

TEST_F(SpeechPlaybackServiceTest, AudioThePlayerCannotReadFallsBackAndIsSynthesizedAgainNextTime)
{
    // Audio the player cannot read falls back to the system voice and is not cached, so once fixed
    // the text is synthesized again.
    kokoro_.unreadableTexts = { "Broken." };
    EXPECT_EQ(speak(QStringLiteral("Broken.")), SpeechPlaybackResult::systemFallback);
    EXPECT_FALSE(service_.audioCache().contains(keyOf(QStringLiteral("Broken."))));

    kokoro_.unreadableTexts.clear();
    EXPECT_EQ(speak(QStringLiteral("Broken.")), SpeechPlaybackResult::kokoro);
    EXPECT_EQ(kokoro_.synthesized().size(), 2u);
}

TEST_F(SpeechPlaybackServiceTest, AnOutputThatCannotStartFallsBackAndKeepsTheAudio)
{
    // An output that fails to start falls back without reporting an end but keeps the cached
    // audio; the next speak plays it without a new synthesis and stops the system voice, which
    // counts as one end.
    ending_ = NullAudioOutput::Ending::failsToStart;
    EXPECT_EQ(speak(QStringLiteral("Quiet.")), SpeechPlaybackResult::systemFallback);
    EXPECT_EQ(systemSpeech_.spoken().size(), 1u);
    EXPECT_EQ(finished_, 0) << "the player never sounded";
    EXPECT_TRUE(service_.audioCache().contains(keyOf(QStringLiteral("Quiet."))));

    ending_ = NullAudioOutput::Ending::onRequest;
    EXPECT_EQ(speak(QStringLiteral("Quiet.")), SpeechPlaybackResult::kokoro);
    EXPECT_EQ(finished_, 1) << "the system voice was stopped";
    EXPECT_EQ(kokoro_.synthesized().size(), 1u);
}

// Qt's streaming voice reported "finished" for sentences it never spoke; a
// voice that makes no sound fails the request instead.
TEST_F(SpeechPlaybackServiceTest, WhenTheSystemVoiceMakesNoSoundEitherSpeakingFails)
{
    // When the system voice cannot sound, speak throws a PlatformError of the system speech
    // domain; the attempt is still recorded, and no end is reported.
    kokoro_.preparationFails = true;
    systemSpeech_.failSpeaking("The system voice could not be played: there is no audio output device.");
    try {
        speak(QStringLiteral("Could you walk me through the timeline?"));
        ADD_FAILURE() << "reported as spoken";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), Platform::qt::SystemSpeech::errorDomain);
    }
    settle();
    EXPECT_EQ(finished_, 0) << "nothing sounded";
    EXPECT_EQ(systemSpeech_.spoken().size(), 1u);

    systemSpeech_.failSpeaking(std::nullopt);
    EXPECT_EQ(speak(QStringLiteral("Hello.")), SpeechPlaybackResult::systemFallback) << "the next request tries again";
}

// Without the model every sentence fails the same way; the log says so once
// per cause, not once per sentence.
TEST_F(SpeechPlaybackServiceTest, RepeatedFailuresAreLoggedOncePerCause)
{
    // Static because a capture-less lambda is needed to convert to the QtMessageHandler function
    // pointer; it keeps only warnings of the practice-speech category.
    static std::vector<QString> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                                 const QString& text) {
        if (type == QtWarningMsg && QString::fromUtf8(context.category) == QStringLiteral("corvale.practice-speech")) {
            warnings.push_back(text);
        }
    });
    kokoro_.preparationFails = true;
    // Five preparation failures and three system-voice failures yield three warnings, one per
    // distinct cause, in the order each first occurred.
    for (int i = 0; i < 5; ++i) {
        speak(QStringLiteral("Shall we start?"));
    }
    systemSpeech_.failSpeaking("no sound server");
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(speak(QStringLiteral("Shall we start?")), Platform::PlatformError);
    }
    // The previous handler is restored before the assertions, so an early return from ASSERT_EQ
    // cannot leave this one installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("preparing the Kokoro synthesizer failed:")));
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("Kokoro audio could not be played")));
    EXPECT_TRUE(warnings[2].contains(QStringLiteral("no sound server")));
}

TEST_F(SpeechPlaybackServiceTest, ACallerCancelledBeforeTheFallbackHearsNothing)
{
    // A token cancelled before the call makes speak throw CancellationError before the fallback,
    // so the system voice speaks nothing.
    kokoro_.preparationFails = true;
    Platform::CancellationSource cancel;
    cancel.cancel();
    EXPECT_THROW(
        speak(QStringLiteral("Late."), PracticeSpeechRate::normal, cancel.token()), Platform::CancellationError);
    EXPECT_TRUE(systemSpeech_.spoken().empty());
}

} // namespace
} // namespace SpeechPlaybackServiceTests
} // namespace Corvale
