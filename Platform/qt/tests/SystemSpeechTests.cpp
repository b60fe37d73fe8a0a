#include "Platform/qt/QtSystemSpeech.h"
#include "Platform/qt/testing/FakeSystemSpeech.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using Platform::qt::FakeSystemSpeech;
using Platform::qt::QtSystemSpeech;
using Platform::qt::SystemSpeech;

namespace system_speech_tests {

// How each utterance ended, in the order the signals came.
struct Ending {
    quint64 utterance = 0;
    bool finished = false;

    bool operator==(const Ending&) const = default;
};

class EndingRecorder {
public:
    explicit EndingRecorder(SystemSpeech& speech)
    {
        QObject::connect(&speech, &SystemSpeech::didFinish, &speech, [this](quint64 id) { endings.push_back({ id, true }); });
        QObject::connect(&speech, &SystemSpeech::didCancel, &speech, [this](quint64 id) { endings.push_back({ id, false }); });
    }

    bool hasEnded(quint64 utterance) const
    {
        for (const auto& ending : endings) {
            if (ending.utterance == utterance) {
                return true;
            }
        }
        return false;
    }

    // Runs the event loop until the utterance has ended. The bound only
    // keeps a broken speech engine from hanging the test.
    void waitForEnd(quint64 utterance)
    {
        QEventLoop loop;
        QTimer bound;
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(20000);
        while (!hasEnded(utterance) && bound.isActive()) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    std::vector<Ending> endings;
};

void runEventLoopTurns()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

bool fliteIsInstalled()
{
    return QtSystemSpeech::availableEngines().contains("flite");
}

TEST(QtSystemSpeechTest, RateMapsTheSynthesizerScaleOntoQts)
{
    struct Case {
        float rate;
        double expected;
    };
    for (const auto& c : { Case { 0.5f, 0.0 }, Case { 0.0f, -1.0 }, Case { 1.0f, 1.0 }, Case { 0.48f, -0.04 },
             Case { 0.34f, -0.32 }, Case { -0.5f, -1.0 }, Case { 3.0f, 1.0 } }) {
        EXPECT_NEAR(QtSystemSpeech::qtRate(c.rate), c.expected, 1e-6) << c.rate;
    }
}

TEST(QtSystemSpeechTest, LanguageTagsNameLanguageAndTerritory)
{
    EXPECT_EQ(QtSystemSpeech::languageTag(QLocale(QLocale::English, QLocale::UnitedStates)), "en-US");
    EXPECT_EQ(QtSystemSpeech::languageTag(QLocale(QLocale::English, QLocale::UnitedKingdom)), "en-GB");
    EXPECT_EQ(QtSystemSpeech::languageTag(QLocale(QLocale::Chinese, QLocale::China)), "zh-CN");
}

TEST(QtSystemSpeechTest, WithoutAnEngineUtterancesAreCancelledOnALaterTurn)
{
    QtSystemSpeech speech("no-such-engine");
    EndingRecorder recorder(speech);

    EXPECT_TRUE(speech.voices().isEmpty());
    EXPECT_FALSE(speech.voiceForLanguage("en-US"));
    const quint64 first = speech.speak("Hello.", std::nullopt, 0.48f);
    const quint64 second = speech.speak("Hello again.", std::nullopt, 0.34f);
    EXPECT_TRUE(recorder.endings.empty()) << "reported from within speak()";
    runEventLoopTurns();

    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(recorder.endings, (std::vector<Ending> { { first, false }, { second, false } }));
}

TEST(QtSystemSpeechTest, FliteListsAmericanVoices)
{
    if (!fliteIsInstalled()) {
        GTEST_SKIP() << "the flite speech engine is not installed";
    }
    QtSystemSpeech speech("flite");

    const auto voices = speech.voices();
    const auto american = speech.voiceForLanguage("en-US");

    ASSERT_FALSE(voices.isEmpty());
    ASSERT_TRUE(american);
    EXPECT_TRUE(voices.contains(*american));
    EXPECT_FALSE(speech.voiceForLanguage("xx-YY"));
}

// Whether this machine can play sound or not, every utterance ends exactly
// once, and one that was stopped or replaced ends as cancelled.
TEST(QtSystemSpeechTest, EveryFliteUtteranceEndsOnceAndStoppedOnesAreCancelled)
{
    if (!fliteIsInstalled()) {
        GTEST_SKIP() << "the flite speech engine is not installed";
    }
    QtSystemSpeech speech("flite");
    EndingRecorder recorder(speech);

    const quint64 replaced = speech.speak("This sentence is replaced.", speech.voiceForLanguage("en-US"), 0.48f);
    const quint64 stopped = speech.speak("This sentence is stopped.", std::nullopt, 0.34f);
    speech.stopSpeaking();
    const quint64 empty = speech.speak("  ", std::nullopt, 0.48f);
    const quint64 spoken = speech.speak("Yes.", std::nullopt, 0.48f);
    EXPECT_TRUE(recorder.endings.empty()) << "reported from within speak() or stopSpeaking()";
    recorder.waitForEnd(spoken);
    // A later utterance's end also flushes any late report about the earlier ones.
    const quint64 last = speech.speak("No.", std::nullopt, 0.48f);
    recorder.waitForEnd(last);

    ASSERT_EQ(recorder.endings.size(), 5u);
    EXPECT_EQ(recorder.endings[0], (Ending { replaced, false }));
    EXPECT_EQ(recorder.endings[1], (Ending { stopped, false }));
    EXPECT_EQ(recorder.endings[2], (Ending { empty, true }));
    EXPECT_EQ(recorder.endings[3].utterance, spoken);
    EXPECT_EQ(recorder.endings[4].utterance, last);
}

TEST(FakeSystemSpeechTest, RecordsUtterancesAndEndsThemOnRequest)
{
    FakeSystemSpeech speech;
    EndingRecorder recorder(speech);
    const SystemSpeech::Voice ava { "Ava", "en-US" };
    speech.setVoices({ ava, { "Tingting", "zh-CN" } });
    speech.setVoiceForLanguage("en-US", ava);

    const quint64 first = speech.speak("One.", speech.voiceForLanguage("en-US"), 0.48f);
    const quint64 second = speech.speak("Two.", std::nullopt, 0.34f);
    runEventLoopTurns();
    speech.finishCurrent();
    const quint64 third = speech.speak("Three.", std::nullopt, 0.48f);
    speech.stopSpeaking();
    runEventLoopTurns();

    EXPECT_EQ(speech.voices().size(), 2);
    ASSERT_EQ(speech.spoken().size(), 3u);
    EXPECT_EQ(speech.spoken()[0].text, "One.");
    EXPECT_EQ(speech.spoken()[0].voice, ava);
    EXPECT_FLOAT_EQ(speech.spoken()[1].rate, 0.34f);
    EXPECT_EQ(speech.stopCount(), 1);
    EXPECT_EQ(speech.currentUtterance(), 0u);
    EXPECT_EQ(recorder.endings, (std::vector<Ending> { { first, false }, { second, true }, { third, false } }));
}

} // namespace system_speech_tests
