#include "Corvale/practice-speech/SpeechPlaybackService.h"

#include "Corvale/practice-speech/tests/FakeKokoroEngine.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/FliteSystemSpeech.h"
#include "Platform/qt/SystemAudioOutput.h"
#include "Platform/qt/testing/ProcessEventsUntil.h"
#include "Platform/qt/testing/PulseAudioServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Practice speech without Kokoro, as on every machine without its weights:
// the system voice speaks through the default output device of a real sound
// server, or finds none.
namespace Corvale::SystemVoiceSoundServerTests {
namespace {

using namespace std::chrono_literals;
using Platform::qt::PulseAudioServer;

// Set in the child run that has no sound server at all.
constexpr const char* withoutSoundServer = "CORVALE_TEST_WITHOUT_SOUND_SERVER";

const QString heart = QStringLiteral("af_heart");

// The practice-speech service as the application builds it, with a Kokoro
// that has no model, so every sentence goes to the system voice.
class SystemVoiceOnly {
public:
    SystemVoiceOnly()
    {
        kokoro.preparationFails = true;
        service.setOnPlaybackFinished([this] { ++finished; });
    }
    ~SystemVoiceOnly() { kokoro.releaseSyntheses(); }

    static std::unique_ptr<Platform::qt::AudioPlayer> systemPlayer(const QByteArray& wav)
    {
        return std::make_unique<Platform::qt::AudioPlayer>(wav, std::make_unique<Platform::qt::SystemAudioOutput>());
    }

    fakes::FakeKokoroEngine kokoro;
    Platform::qt::Executor engine { QStringLiteral("test-engine"), 1 };
    Platform::qt::Executor speech { QStringLiteral("test-speech"), 1 };
    Platform::qt::FliteSystemSpeech voice { speech,
        [] { return std::make_unique<Platform::qt::SystemAudioOutput>(); } };
    SpeechPlaybackService service { std::make_shared<KokoroSpeechWorker>(engine, kokoro.preparation()), systemPlayer,
        voice };
    int finished = 0;
};

struct Heard {
    double rms = 0; // of the sound, 0 ... 1
    // From its first to its last sample above silence, less the gaps where
    // the sink ran dry.
    double seconds = 0;
};

// A sink that runs dry (its player was not scheduled in time, as on a loaded
// machine) plays nothing, and the null sink's monitor records digital
// silence until it is fed again. The voice's own pauses between words are
// quiet, never a run of zeros this long.
constexpr std::size_t shortestDryGap = PulseAudioServer::sampleRate / 100;

Heard heardIn(const std::vector<std::int16_t>& recording)
{
    constexpr int silence = 300; // about -40 dB
    std::size_t first = recording.size();
    std::size_t last = 0;
    for (std::size_t n = 0; n < recording.size(); ++n) {
        if (std::abs(recording[n]) > silence) {
            first = std::min(first, n);
            last = n;
        }
    }
    if (first >= last) {
        return {};
    }
    std::size_t dry = 0;
    std::size_t zeros = 0;
    double energy = 0;
    for (std::size_t n = first; n <= last; ++n) {
        if (recording[n] == 0) {
            ++zeros;
            continue;
        }
        dry += zeros >= shortestDryGap ? zeros : 0;
        zeros = 0;
        energy += std::pow(recording[n] / 32768.0, 2);
    }
    const std::size_t heard = last - first + 1 - dry;
    return { std::sqrt(energy / static_cast<double>(heard)),
        static_cast<double>(heard - 1) / PulseAudioServer::sampleRate };
}

int wordsIn(const QString& sentence)
{
    return static_cast<int>(sentence.split(u' ', Qt::SkipEmptyParts).size());
}

// Ten practice sentences, short ones: the check is that each sounds for
// about its length, and sound is heard in real time. The sentence "Could you
// walk me through the timeline?" was silent every time through Qt's streaming
// voice.
const QStringList sentences { "Could you walk me through the timeline?", "Thanks for that.", "Let's meet on Friday.",
    "Could you clarify?", "Send me the notes.", "Can we start now?", "What do you recommend?", "I agree with Mary.",
    "Let me check the budget.", "Thanks for raising that point." };
// The sentences are spoken in pairs, each pair in a child with a sound server
// of its own, all pairs of a rate at the same time.
constexpr int sentencesPerChild = 2;

// Speaks `sentences` at `rate` through the system voice into the daemon's
// speakers and checks that each is heard for about its length: its words at
// 2.8 a second, 0.7 times as fast at the slow rate.
void expectSentencesHeard(const QStringList& sentences, PracticeSpeechRate rate)
{
    std::string whyNot;
    const std::unique_ptr<PulseAudioServer> server = PulseAudioServer::attached(whyNot);
    if (!server) {
        GTEST_SKIP() << whyNot;
    }
    SystemVoiceOnly practice;
    for (const QString& sentence : sentences) {
        SCOPED_TRACE(sentence.toStdString());
        const int finishedBefore = practice.finished;
        const auto recording = server->recordSpeakers([&] {
            EXPECT_EQ(runTask(practice.service.speak(sentence, heart, rate)), SpeechPlaybackResult::systemFallback);
            EXPECT_TRUE(
                Platform::qt::processEventsUntil([&] { return practice.finished > finishedBefore; }, kHangGuard))
                << "the end of the sound was never reported";
        });
        ASSERT_TRUE(recording) << "parec cannot record the speakers";
        const Heard heard = heardIn(*recording);
        EXPECT_GT(heard.rms, 0.02) << "silent";
        const double expected = wordsIn(sentence) / 2.8 / (rate == PracticeSpeechRate::slow ? 0.7 : 1.0);
        EXPECT_NEAR(heard.seconds, expected, expected * 0.3);
    }
}

// What one child run speaks: the pair `index` of the sentences, at the slow
// rate or the normal one.
struct SentencePair {
    bool slow = false;
    int index = 0;
};

class DISABLED_PracticeSpeechInAChild : public ::testing::TestWithParam<SentencePair> { };

TEST_P(DISABLED_PracticeSpeechInAChild, PairIsHeard)
{
    const SentencePair pair = GetParam();
    expectSentencesHeard(sentences.mid(pair.index * sentencesPerChild, sentencesPerChild),
        pair.slow ? PracticeSpeechRate::slow : PracticeSpeechRate::normal);
}

std::string childName(bool slow, int index)
{
    return (slow ? "slow" : "normal") + std::to_string(index);
}

std::vector<SentencePair> everyPair()
{
    std::vector<SentencePair> pairs;
    for (const bool slow : { false, true }) {
        for (int index = 0; index * sentencesPerChild < sentences.size(); ++index) {
            pairs.push_back({ slow, index });
        }
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Sentences, DISABLED_PracticeSpeechInAChild, ::testing::ValuesIn(everyPair()),
    [](const ::testing::TestParamInfo<SentencePair>& info) { return childName(info.param.slow, info.param.index); });

// Runs the child runs of every pair at the slow or the normal rate at the
// same time, each well within the child's time limit.
void expectEveryPairHeard(bool slow)
{
    std::vector<std::jthread> children;
    for (int index = 0; index * sentencesPerChild < sentences.size(); ++index) {
        children.emplace_back([name = childName(slow, index)] {
            PulseAudioServer::runTestsInChild("Sentences/DISABLED_PracticeSpeechInAChild.PairIsHeard/" + name);
        });
    }
}

TEST(PracticeSpeechOnASoundServer, TenSentencesAreHeardForAboutTheirLengthAtTheNormalRate)
{
    expectEveryPairHeard(false);
}

TEST(PracticeSpeechOnASoundServer, TenSentencesAreHeardForAboutTheirLengthAtTheSlowRate)
{
    expectEveryPairHeard(true);
}

// Runs in the child: no server answers, so no output device exists.
TEST(PracticeSpeechWithoutASoundServer, NothingCanBePlayedAndSpeakingFailsAtOnce)
{
    if (std::getenv(withoutSoundServer) == nullptr) {
        // A socket that does not exist: libpulse then starts no daemon of
        // its own either.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(withoutSoundServer), QStringLiteral("1"));
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/corvale-no-sound-server"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=PracticeSpeechWithoutASoundServer.*") });
        ASSERT_TRUE(child.waitForFinished(static_cast<int>(std::chrono::milliseconds(kHangGuard).count())))
            << "the run without a sound server hangs";
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    SystemVoiceOnly practice;
    try {
        runTask(practice.service.speak(
            QStringLiteral("Could you walk me through the timeline?"), heart, PracticeSpeechRate::normal));
        ADD_FAILURE() << "reported as spoken without any sound server";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), Platform::qt::SystemSpeech::errorDomain);
        EXPECT_NE(std::string(error.what()).find("could not be played"), std::string::npos) << error.what();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(practice.finished, 0) << "nothing sounded, so nothing finished";
}

} // namespace
} // namespace Corvale::SystemVoiceSoundServerTests
