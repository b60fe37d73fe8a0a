/*
 * Tests the flite speech path and the fake that stands in for it. FliteVoice::synthesize turns
 * text into 16 kHz float samples and throws when there is nothing to say. FliteSystemSpeech maps a
 * rate to a tempo, trims quiet at both ends, synthesizes on an Executor, and plays through an
 * output built by its factory. It reports each utterance's end through didFinish or didCancel. The
 * fixture supplies NullAudioOutputs whose ending the test controls, and EndingRecorder keeps the
 * signals in order for comparison with the ids speak() returned.
 */
#include "Platform/qt/FliteSystemSpeech.h"

#include "Platform/CancellationToken.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/NullAudioOutput.h"
#include "Platform/qt/WaitFor.h"
#include "Platform/qt/testing/ExecutorHold.h"
#include "Platform/qt/testing/FakeSystemSpeech.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using Platform::PlatformError;
using Platform::qt::ExecutorHold;
using Platform::qt::FakeSystemSpeech;
using Platform::qt::FliteSystemSpeech;
using Platform::qt::FliteVoice;
using Platform::qt::NullAudioOutput;
using Platform::qt::SystemSpeech;
using Platform::qt::waitFor;
using Ending = Platform::qt::NullAudioOutput::Ending;

namespace system_speech_tests {

// How each utterance ended, in the order the signals came.
struct UtteranceEnding {
    quint64 utterance = 0;
    // True for didFinish, false for didCancel.
    bool finished = false;

    // Defaulted equality lets EXPECT_EQ compare whole vectors of endings.
    bool operator==(const UtteranceEnding&) const = default;
};

class EndingRecorder {
public:
    explicit EndingRecorder(SystemSpeech& speech)
    {
        // Both signals append to one vector, so its order is the order of delivery.
        QObject::connect(&speech, &SystemSpeech::didFinish, &speech, [this](quint64 id) {
            endings.push_back({ id, true });
        });
        QObject::connect(&speech, &SystemSpeech::didCancel, &speech, [this](quint64 id) {
            endings.push_back({ id, false });
        });
    }

    std::vector<UtteranceEnding> endings;
};

void runEventLoopTurns()
{
    // Five turns give queued didFinish and didCancel deliveries time to arrive.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

// The error speak() failed with; "spoke" when it did not fail.
std::string failureOf(QCoro::Task<quint64> speaking)
{
    try {
        // A wait that passes kHangGuard also ends as a PlatformError, so a hang shows up as an
        // unexpected message rather than a stuck test.
        waitFor(std::move(speaking), kHangGuard);
    } catch (const Platform::CancellationError&) {
        return "cancelled";
    } catch (const PlatformError& error) {
        // Joined as "domain: message", the form the expected strings below use.
        return error.domain() + ": " + error.what();
    }
    return "spoke";
}

TEST(FliteVoiceTest, SpeaksASentenceAtAboutTheSpeedOfSpeech)
{
    const FliteVoice::Audio audio = FliteVoice::synthesize("Could you walk me through the timeline?");
    EXPECT_EQ(audio.sampleRate, 16000);
    const double seconds = static_cast<double>(audio.samples.size()) / audio.sampleRate;
    // Seven words at about 2.8 words a second is 2.5 s, allowed off by 30%, that is 0.75 s either
    // way.
    EXPECT_NEAR(seconds, 7 / 2.8, 7 / 2.8 * 0.3);
    float peak = 0;
    for (const float sample : audio.samples) {
        peak = std::max(peak, std::abs(sample));
    }
    // A peak above 0.1 shows real speech; at most 1.0 means no sample goes past full scale.
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 1.0f);

    // The shortest speech is no silence either.
    for (const char* text : { "a", "I.", "Hmm." }) {
        EXPECT_NO_THROW(FliteVoice::synthesize(text)) << text;
    }
}

// The same text gives the same sound at every call, whatever was said
// before it: how long a practice sentence plays, and so the slow rate's
// length, never depends on what came before.
TEST(FliteVoiceTest, ATextSoundsTheSameAtEveryCall)
{
    const FliteVoice::Audio first = FliteVoice::synthesize("We ship today.");
    FliteVoice::synthesize("Could you walk me through the timeline?");
    // Compared sample by sample, after a different sentence was synthesized in between.
    EXPECT_EQ(FliteVoice::synthesize("We ship today.").samples, first.samples);
}

TEST(FliteVoiceTest, NothingToSayIsAFailureNotSilence)
{
    // flite reads none of the last four, and answers each with faint noise.
    for (const char* text : { "", "  \n\t ", ".", "?!", "\u4F60\u597D", "\u2014 \u2026" }) {
        try {
            FliteVoice::synthesize(text);
            ADD_FAILURE() << "no failure for \"" << text << "\"";
        } catch (const PlatformError& error) {
            // Every refusal carries SystemSpeech's domain, whether the text was empty or
            // unreadable for flite.
            EXPECT_EQ(error.domain(), SystemSpeech::errorDomain);
        }
    }
}

// The cases fit tempo = 1.7 × rate with a floor of 0.5: 0.48 gives 0.816, 0.34 gives 0.578, and
// 0.1 would give 0.17, so it is raised to 0.5.
TEST(FliteSystemSpeechTempo, RatesOnTheSynthesizerScaleBecomeTempoFactors)
{
    const struct {
        float rate;
        float tempo;
    } cases[]
        = { { 0.5f, 0.85f }, { 0.48f, 0.816f }, { 0.34f, 0.578f }, { 0.0f, 0.5f }, { 1.0f, 1.7f }, { 0.1f, 0.5f } };
    for (const auto& c : cases) {
        EXPECT_NEAR(FliteSystemSpeech::tempo(c.rate), c.tempo, 1e-6) << c.rate;
    }
}

// The seconds of quiet (at or below `level`) before the first louder sample
// and after the last.
std::pair<double, double> quietEnds(const FliteVoice::Audio& audio, float level)
{
    const auto loud = [level](float sample) { return std::abs(sample) > level; };
    const auto first = std::find_if(audio.samples.begin(), audio.samples.end(), loud);
    // Searching from rbegin makes the distance below count the quiet samples after the last loud
    // one.
    const auto last = std::find_if(audio.samples.rbegin(), audio.samples.rend(), loud);
    return { static_cast<double>(first - audio.samples.begin()) / audio.sampleRate,
        static_cast<double>(last - audio.samples.rbegin()) / audio.sampleRate };
}

// flite's breath before the first word and after the last, stretched with
// the rest at the slow rate, would hold back the sound and its reported end.
TEST(FliteSystemSpeechTempo, TheUtteranceKeepsLittleQuietAtEitherEnd)
{
    const std::string sentence = "Could you walk me through the timeline?";
    const float level = FliteSystemSpeech::quietLevel;
    const auto [lead, tail] = quietEnds(FliteVoice::synthesize(sentence), level);
    // The untrimmed audio must have more quiet than the trim keeps, or the checks below would pass
    // with no trimming at all.
    ASSERT_GT(lead, 0.1) << "flite no longer breathes first: nothing to test";
    ASSERT_GT(tail, 0.05) << "flite no longer breathes last: nothing to test";
    // 1 ms of slack (16 samples at 16 kHz) for the kept quiet being a whole number of samples.
    const double kept = FliteSystemSpeech::keptQuietSeconds + 0.001;
    for (const float tempo : { 1.0f, 0.816f, 0.578f }) {
        const auto [keptLead, keptTail] = quietEnds(FliteSystemSpeech::synthesizeAtTempo(sentence, tempo), level);
        EXPECT_LE(keptLead, kept) << tempo;
        EXPECT_LE(keptTail, kept) << tempo;
        // A lower bound as well: trimming into the words would leave less than keptQuietSeconds of
        // quiet on a side.
        EXPECT_GE(std::min(keptLead, keptTail), FliteSystemSpeech::keptQuietSeconds - 0.001)
            << tempo << ": the words are cut, not their breath";
    }
}

// A flite voice over null outputs the test keeps handles on.
class FliteSystemSpeechTest : public ::testing::Test {
protected:
    FliteSystemSpeechTest()
        : speech_(executor_, [this] {
            // Called once for each utterance that reaches playback; the raw pointer is kept before
            // the unique_ptr is handed over.
            auto output = std::make_unique<NullAudioOutput>(ending_);
            outputs_.push_back(output.get());
            return output;
        })
    {
    }

    // Members are built in declaration order, so executor_, ending_ and outputs_ exist before
    // speech_ uses them, and recorder_ connects to a finished speech_.
    Platform::qt::Executor executor_ { "flite-test", 1 };
    // Read by the factory at each call, so a test can change it between speak() calls.
    Ending ending_ = Ending::onRequest;
    std::vector<NullAudioOutput*> outputs_; // owned by the players
    FliteSystemSpeech speech_;
    EndingRecorder recorder_ { speech_ };
};

TEST_F(FliteSystemSpeechTest, OffersOneAmericanVoice)
{
    const SystemSpeech::Voice slt { "slt", "en-US" };
    EXPECT_EQ(speech_.voices(), QList<SystemSpeech::Voice> { slt });
    EXPECT_EQ(speech_.voiceForLanguage("en-US"), slt);
    // No voice is offered for a language other than en-US.
    EXPECT_EQ(speech_.voiceForLanguage("zh-CN"), std::nullopt);
}

TEST_F(FliteSystemSpeechTest, TheSoundHasBegunWhenSpeakCompletesAndItsEndIsReportedOnce)
{
    const quint64 normal = waitFor(speech_.speak("We ship today.", std::nullopt, 0.48f), kHangGuard);
    ASSERT_EQ(outputs_.size(), 1u);
    // speak() has completed with the utterance id, and by then the output is already playing.
    EXPECT_TRUE(outputs_[0]->isPlaying());
    EXPECT_EQ(outputs_[0]->lastSampleRate(), 16000);
    const std::size_t normalLength = outputs_[0]->lastSamples().size();
    // Ending the null output's playback; didFinish for that id arrives only on a later turn.
    outputs_[0]->finish();
    runEventLoopTurns();
    EXPECT_EQ(recorder_.endings, (std::vector<UtteranceEnding> { { normal, true } }));

    // The slow rate is stretched before it plays, at the same pitch.
    waitFor(speech_.speak("We ship today.", std::nullopt, 0.34f), kHangGuard);
    ASSERT_EQ(outputs_.size(), 2u);
    // A rate of 0.48 is tempo 0.816 and 0.34 is 0.578, so the slow sound is 0.816 / 0.578 = 0.48 /
    // 0.34 ≈ 1.41 times as long, within 2%.
    EXPECT_NEAR(
        static_cast<double>(outputs_[1]->lastSamples().size()) / static_cast<double>(normalLength), 0.48 / 0.34, 0.02);
}

TEST_F(FliteSystemSpeechTest, StoppedAndReplacedUtterancesAreCancelledOnALaterTurn)
{
    const quint64 stopped = waitFor(speech_.speak("Good morning.", std::nullopt, 0.48f), kHangGuard);
    speech_.stopSpeaking();
    EXPECT_TRUE(recorder_.endings.empty()) << "reported from within stopSpeaking()";
    // stopSpeaking() stops the output at once; only its report waits for the loop.
    EXPECT_FALSE(outputs_[0]->isPlaying());
    const quint64 replaced = waitFor(speech_.speak("Good morning.", std::nullopt, 0.48f), kHangGuard);
    // Each new speak() replaces the utterance before it, so replaced ends cancelled when last
    // starts.
    const quint64 last = waitFor(speech_.speak("Hello.", std::nullopt, 0.48f), kHangGuard);
    runEventLoopTurns();
    // finish(false) is an output failing during playback; last then ends as cancelled, not
    // finished.
    outputs_.back()->finish(false);
    EXPECT_EQ(
        recorder_.endings, (std::vector<UtteranceEnding> { { stopped, false }, { replaced, false }, { last, false } }))
        << "an output that fails on the way cuts the utterance off";
}

TEST_F(FliteSystemSpeechTest, AnUtteranceStillBeingMadeWhenAnotherComesIsCancelledWithoutAReport)
{
    // Each synthesis waits behind a hold: made before the next call came, it
    // would play.
    ExecutorHold replacing(executor_);
    QCoro::Task<quint64> first = speech_.speak("Please review it before noon.", std::nullopt, 0.48f);
    QCoro::Task<quint64> next = speech_.speak("Hello.", std::nullopt, 0.48f);
    // Once released, the first synthesis, overtaken by the second call, never reaches an output,
    // and its task ends cancelled.
    replacing.release();
    const quint64 second = waitFor(std::move(next), kHangGuard);
    EXPECT_EQ(failureOf(std::move(first)), "cancelled");
    ExecutorHold stopping(executor_);
    QCoro::Task<quint64> stopped = speech_.speak("Hello.", std::nullopt, 0.48f);
    // Stopping while synthesis is still held back cancels it as well.
    speech_.stopSpeaking();
    stopping.release();
    EXPECT_EQ(failureOf(std::move(stopped)), "cancelled");
    runEventLoopTurns();
    // One output in all: neither cancelled synthesis asked the factory for one.
    EXPECT_EQ(outputs_.size(), 1u) << "only the second utterance reached an output";
    // second, playing when the later calls came, ends cancelled; the two that never played report
    // nothing.
    EXPECT_EQ(recorder_.endings, (std::vector<UtteranceEnding> { { second, false } }));
}

TEST_F(FliteSystemSpeechTest, NoSoundIsAFailureAndNeverReportedAsAnEnd)
{
    // Whitespace is refused before synthesis, while "..." is synthesized and then judged silent;
    // the messages tell the two apart.
    EXPECT_EQ(failureOf(speech_.speak("   ", std::nullopt, 0.48f)),
        "SystemSpeech: The system voice made no sound: there is nothing to say.");
    EXPECT_EQ(failureOf(speech_.speak("...", std::nullopt, 0.48f)),
        "SystemSpeech: The system voice made no sound: flite's audio of the text is silent.");
    // The next output fails to start, and speak() reports this as its own failure.
    ending_ = Ending::failsToStart;
    EXPECT_EQ(failureOf(speech_.speak("Hello.", std::nullopt, 0.48f)),
        "SystemSpeech: The system voice could not be played: The audio output could not be started.");
    runEventLoopTurns();
    // None of the three failures emits didFinish or didCancel.
    EXPECT_TRUE(recorder_.endings.empty());

    ending_ = Ending::onRequest;
    EXPECT_EQ(failureOf(speech_.speak("Hello.", std::nullopt, 0.48f)), "spoke") << "a failure leaves the voice usable";
}

TEST(FakeSystemSpeechTest, RecordsUtterancesEndsThemOnRequestAndFailsWhenTold)
{
    // The fake records every speak() call and counts stopSpeaking() calls. finishCurrent() ends
    // the current utterance as finished, and after failSpeaking() speak() fails with the given
    // message.
    FakeSystemSpeech speech;
    EndingRecorder recorder(speech);
    const SystemSpeech::Voice ava { "Ava", "en-US" };
    speech.setVoices({ ava, { "Tingting", "zh-CN" } });
    speech.setVoiceForLanguage("en-US", ava);

    const quint64 first = waitFor(speech.speak("One.", speech.voiceForLanguage("en-US"), 0.48f), kHangGuard);
    const quint64 second = waitFor(speech.speak("Two.", std::nullopt, 0.34f), kHangGuard);
    runEventLoopTurns();
    // first was already replaced by second and ends cancelled; this ends second as finished.
    speech.finishCurrent();
    const quint64 third = waitFor(speech.speak("Three.", std::nullopt, 0.48f), kHangGuard);
    speech.stopSpeaking();
    runEventLoopTurns();
    speech.failSpeaking("no sound server");
    EXPECT_EQ(failureOf(speech.speak("Four.", std::nullopt, 0.48f)), "SystemSpeech: no sound server");

    EXPECT_EQ(speech.voices().size(), 2);
    // The failed fourth call is recorded too, giving four entries.
    ASSERT_EQ(speech.spoken().size(), 4u);
    EXPECT_EQ(speech.spoken()[0].text, "One.");
    EXPECT_EQ(speech.spoken()[0].voice, ava);
    EXPECT_FLOAT_EQ(speech.spoken()[1].rate, 0.34f);
    EXPECT_EQ(speech.stopCount(), 1);
    // Zero after the stop and the failed call: no utterance is current.
    EXPECT_EQ(speech.currentUtterance(), 0u);
    EXPECT_EQ(
        recorder.endings, (std::vector<UtteranceEnding> { { first, false }, { second, true }, { third, false } }));
}

} // namespace system_speech_tests
