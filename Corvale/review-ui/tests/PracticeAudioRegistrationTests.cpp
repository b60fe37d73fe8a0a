/*
 * Checks PracticeAudioRegistration, which pins a card's practice sentences in the speech cache
 * under the current voice while the card is on screen. Coming on screen pins at once and queues a
 * preload for a later event-loop turn. A voice change is read on a queued turn; when it differs,
 * the old pin is released before the new one is made and preloaded. Leaving the screen or
 * destroying the object releases the pin. The fixture routes the port's three callbacks into one
 * log, so the order of pins, releases and preloads can be checked.
 */
#include "Corvale/review-ui/PracticeAudioRegistration.h"
#include "Corvale/testing/EventLoopTurns.h"

#include <gtest/gtest.h>

#include <memory>

namespace practice_audio_registration_tests {

using Corvale::PracticeAudioRegistration;
using Corvale::testing::runQueuedWork;

// An already finished task, so each preload completes as soon as it is started.
QCoro::Task<> finishedPreload()
{
    co_return;
}

// The repeated sentence shows that the list reaches the port as given, duplicates included.
const QStringList cardSentences { QStringLiteral("We ship on Friday."), QStringLiteral("so basically we ship"),
    QStringLiteral("We ship on Friday.") };

// A coordinator's practice voice and speech cache as one log of pins,
// releases and preloads.
class PracticeAudioRegistrationTest : public ::testing::Test {
protected:
    QString voice = QStringLiteral("v1");
    QStringList log;
    std::unique_ptr<PracticeAudioRegistration> registration = std::make_unique<PracticeAudioRegistration>(
        PracticeAudioRegistration::Port {
            .voiceIdentifier = [this] { return voice; },
            .setVisible =
                [this](const QStringList& sentences, const QString& voiceIdentifier, bool visible) {
                    EXPECT_EQ(sentences, cardSentences);
                    log << (visible ? QStringLiteral("pin ") : QStringLiteral("unpin ")) + voiceIdentifier;
                },
            .preload =
                [this](QStringList sentences) {
                    EXPECT_EQ(sentences, cardSentences);
                    // The preload logs the fixture's current voice rather than a value passed in,
                    // which is the voice in effect when the queued preload runs.
                    log << QStringLiteral("preload ") + voice;
                    return finishedPreload();
                },
        },
        *Platform::Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), cardSentences);

    void changeVoice(const char* identifier)
    {
        voice = QString::fromLatin1(identifier);
        registration->voiceMayHaveChanged();
        // Runs the turn on which the registration reads the voice; the preload for a new pin needs
        // one more turn.
        runQueuedWork();
    }

    QStringList takeLog() { return std::exchange(log, {}); }
};

TEST_F(PracticeAudioRegistrationTest, PinsOneVoiceAtATimeWhileOnScreen)
{
    registration->setOnScreen(true);
    EXPECT_EQ(takeLog(), QStringList { "pin v1" });
    EXPECT_EQ(registration->registeredVoiceIdentifier(), QStringLiteral("v1"));
    runQueuedWork();
    EXPECT_EQ(takeLog(), QStringList { "preload v1" });

    changeVoice("v2");
    runQueuedWork();
    EXPECT_EQ(takeLog(), (QStringList { "unpin v1", "pin v2", "preload v2" }));
    EXPECT_EQ(registration->registeredVoiceIdentifier(), QStringLiteral("v2"));

    registration->setOnScreen(false);
    runQueuedWork();
    EXPECT_EQ(takeLog(), QStringList { "unpin v2" });
    EXPECT_FALSE(registration->registeredVoiceIdentifier().has_value());
}

TEST_F(PracticeAudioRegistrationTest, ComingOnScreenTwiceRegistersOnce)
{
    registration->setOnScreen(true);
    registration->setOnScreen(true);
    // Already registered, so an explicit registration with another voice is ignored and v1 stays
    // pinned.
    registration->registerVisibleAudio(QStringLiteral("v9"));
    runQueuedWork();
    EXPECT_EQ(takeLog(), (QStringList { "pin v1", "preload v1" }));
    EXPECT_EQ(registration->registeredVoiceIdentifier(), QStringLiteral("v1"));
}

TEST_F(PracticeAudioRegistrationTest, TheSameVoiceAgainChangesNothing)
{
    registration->setOnScreen(true);
    runQueuedWork();
    takeLog();
    voice = QStringLiteral("v2");
    registration->voiceMayHaveChanged();
    // The voice is back to v1 before the queued check runs, so the check reads v1 and finds
    // nothing to change.
    voice = QStringLiteral("v1");
    runQueuedWork();
    runQueuedWork();
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(PracticeAudioRegistrationTest, VoiceChangesOffScreenWaitForTheNextAppearance)
{
    changeVoice("v2");
    runQueuedWork();
    EXPECT_TRUE(takeLog().isEmpty());
    registration->setOnScreen(true);
    runQueuedWork();
    EXPECT_EQ(takeLog(), (QStringList { "pin v2", "preload v2" }));
}

TEST_F(PracticeAudioRegistrationTest, LeavingBeforeThePreloadsTurnNeverStartsIt)
{
    registration->setOnScreen(true);
    registration->setOnScreen(false);
    runQueuedWork();
    // Leaving before the queued turn leaves only the pin and its release; the preload never
    // starts.
    EXPECT_EQ(takeLog(), (QStringList { "pin v1", "unpin v1" }));
}

TEST_F(PracticeAudioRegistrationTest, GoingAwayOnScreenReleasesThePins)
{
    registration->setOnScreen(true);
    runQueuedWork();
    takeLog();
    registration.reset();
    // Destroying the registration releases the pin without another event-loop turn.
    EXPECT_EQ(takeLog(), QStringList { "unpin v1" });
}

} // namespace practice_audio_registration_tests
