/*
 * Tests AudioPlayer over a NullAudioOutput that it owns while the test keeps a raw pointer to it.
 * The tests cover how WAV bytes become float samples at the output, how rate stretches them, and
 * how endings arrive through finishedPlaying. Refusals must surface as PlatformError in the
 * "AudioPlayer" domain. One last test starts a SystemAudioOutput on a machine with no output
 * device.
 */
#include "Platform/qt/AudioPlayer.h"

#include "Platform/PlatformError.h"
#include "Platform/audio/testing/WavBytes.h"
#include "Platform/qt/NullAudioOutput.h"
#include "Platform/qt/SystemAudioOutput.h"

#include <QCoreApplication>
#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using Platform::PlatformError;
using Platform::qt::AudioPlayer;
using Platform::qt::NullAudioOutput;
using Ending = Platform::qt::NullAudioOutput::Ending;

namespace audio_player_tests {

// Rate of every test signal, so half a second is 12000 samples; the rate-case and size
// expectations depend on it.
constexpr std::uint32_t kRate = 24000;

QByteArray toBytes(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Half a second of a 24 kHz mono tone, as the engine writes it.
QByteArray halfSecondWav()
{
    std::vector<std::int16_t> samples(kRate / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A 300 Hz sine at amplitude 8000. For example, sample 10 is 8000·sin(π/4) ≈ 5657.
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 300 * static_cast<double>(i) / kRate));
    }
    return toBytes(AudioTestSignals::wavBytes(kRate, 1, samples));
}

// Ending reports reach endings_ only when the event loop runs, so tests call this before checking
// them.
void runEventLoopTurns()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

// Passes only when the action throws a PlatformError whose domain is "AudioPlayer". Returning
// normally records a failure, and any other exception escapes to GoogleTest.
void expectPlayerError(const std::function<void()>& action)
{
    try {
        action();
        ADD_FAILURE() << "expected a PlatformError";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "AudioPlayer");
    }
}

// A player over a null output the test keeps a handle on, and the endings
// the player reported.
class AudioPlayerTest : public ::testing::Test {
protected:
    void makePlayer(Ending ending, const QByteArray& data = halfSecondWav())
    {
        auto output = std::make_unique<NullAudioOutput>(ending);
        // Taken before ownership moves to the player. It stays valid only while player_ holds that
        // output, and the next makePlayer repoints it before the old player and output are
        // destroyed.
        output_ = output.get();
        player_ = std::make_unique<AudioPlayer>(data, std::move(output));
        // The player is the connection's context, so the slot goes away with it and never touches
        // a later test's state.
        QObject::connect(player_.get(), &AudioPlayer::finishedPlaying, player_.get(),
            [this](bool successfully) { endings_.push_back(successfully); });
    }

    NullAudioOutput* output_ = nullptr; // owned by player_
    std::unique_ptr<AudioPlayer> player_;
    std::vector<bool> endings_;
};

TEST_F(AudioPlayerTest, PlaysTheDecodedAudioAndReportsTheEndOnALaterTurn)
{
    makePlayer(Ending::atOnce);

    player_->prepareToPlay();
    player_->play();

    EXPECT_TRUE(player_->isPlaying());
    EXPECT_TRUE(endings_.empty()) << "reported from within play()";
    EXPECT_EQ(output_->lastSampleRate(), kRate);
    ASSERT_EQ(output_->lastSamples().size(), kRate / 2);
    // Output samples are int16 divided by 32768, so this expects about 5657/32768 ≈ 0.1726.
    EXPECT_NEAR(output_->lastSamples()[10], 8000 * std::sin(2 * 3.14159265 * 300 * 10.0 / kRate) / 32768, 1e-4);
    EXPECT_DOUBLE_EQ(player_->duration(), 0.5);

    runEventLoopTurns();

    EXPECT_EQ(endings_, std::vector<bool> { true });
    EXPECT_FALSE(player_->isPlaying());
}

TEST_F(AudioPlayerTest, RateStretchesTheAudioOnlyWhenEnabled)
{
    struct Case {
        bool enableRate;
        float rate;
        float expectedRate;
        std::size_t expectedSamples;
    };
    // With rate enabled, samples = 12000 / clamped rate: 0.7 gives 17142.9, rounded to 17143. 0.1
    // clamps to 0.5 (24000) and 3.0 to 2.0 (6000). Disabled, rate() still reports 0.7 but nothing
    // is stretched.
    const Case cases[] = {
        { true, 0.7f, 0.7f, 17143 },
        { true, 1.0f, 1.0f, 12000 },
        { false, 0.7f, 0.7f, 12000 },
        { true, 0.1f, 0.5f, 24000 },
        { true, 3.0f, 2.0f, 6000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enableRate << " rate " << c.rate);
        // A fresh player per case, so no rate or enable state carries over.
        makePlayer(Ending::onRequest);
        player_->setEnableRate(c.enableRate);
        player_->prepareToPlay();
        player_->setRate(c.rate);
        player_->play();

        EXPECT_FLOAT_EQ(player_->rate(), c.expectedRate);
        EXPECT_EQ(output_->lastSamples().size(), c.expectedSamples);
    }
}

TEST_F(AudioPlayerTest, StopEndsPlaybackWithoutAFinishedSignal)
{
    for (const Ending ending : { Ending::atOnce, Ending::onRequest }) {
        makePlayer(ending);
        player_->play();
        player_->stop();
        // A finish arriving after stop must not turn into a finishedPlaying report.
        output_->finish(true);
        runEventLoopTurns();

        EXPECT_FALSE(player_->isPlaying());
        EXPECT_FALSE(output_->isPlaying());
    }
    EXPECT_TRUE(endings_.empty());
}

TEST_F(AudioPlayerTest, OutputFailingOnTheWayReportsAnUnsuccessfulEnd)
{
    makePlayer(Ending::onRequest);
    player_->play();

    output_->finish(false);

    // No event-loop turn was run, yet the failed ending is already recorded.
    EXPECT_EQ(endings_, std::vector<bool> { false });
    EXPECT_FALSE(player_->isPlaying());
}

TEST_F(AudioPlayerTest, OutputThatCannotStartMakesPlayThrow)
{
    makePlayer(Ending::failsToStart);

    expectPlayerError([&] { player_->play(); });
    runEventLoopTurns();

    EXPECT_FALSE(player_->isPlaying());
    EXPECT_TRUE(endings_.empty());
}

TEST_F(AudioPlayerTest, PlayingAgainAfterTheEndStartsOverAndPlayWhilePlayingDoesNothing)
{
    makePlayer(Ending::onRequest);
    player_->play();
    // A second play while playing must not start the output again.
    player_->play();
    EXPECT_EQ(output_->startCount(), 1);

    output_->finish(true);
    player_->play();
    output_->finish(true);

    EXPECT_EQ(output_->startCount(), 2);
    EXPECT_EQ(endings_, (std::vector<bool> { true, true }));
}

TEST_F(AudioPlayerTest, StereoIsMixedToOneChannel)
{
    // Frames average their channels: (16384 + 0) / 2 / 32768 = 0.25, and (16384 − 16384) / 2 = 0.
    makePlayer(Ending::onRequest, toBytes(AudioTestSignals::wavBytes(kRate, 2, { 16384, 0, 16384, -16384 })));
    player_->play();

    EXPECT_EQ(output_->lastSamples(), (std::vector<float> { 0.25f, 0.0f }));
}

TEST(AudioPlayerCreationTest, BytesThatAreNotAudioAreRefused)
{
    // Both empty bytes and a RIFF/WAVE header over a body that is not audio are refused in the
    // constructor.
    for (const QByteArray& data : { QByteArray(), QByteArray("RIFF....WAVEnot really") }) {
        expectPlayerError([&] { AudioPlayer(data, std::make_unique<NullAudioOutput>()); });
    }
}

TEST(SystemAudioOutputTest, WithoutAnOutputDeviceStartingFails)
{
    // Without a device to refuse, this test can only run where none exists.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        GTEST_SKIP() << "this machine has an audio output";
    }
    Platform::qt::SystemAudioOutput output;

    // 2400 samples is a tenth of a second of silence at 24 kHz.
    expectPlayerError([&] { output.start(std::vector<float>(2400, 0.0f), kRate); });
}

} // namespace audio_player_tests
