#include "Platform/qt/AudioInput.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/testing/HeldBytesDevice.h"

#include <QIODevice>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Platform::qt {
namespace {

using audio::AudioFormat;
using audio::CommonFormat;

// Whatever devices this machine has, the node agrees with itself about
// them. (Not with Qt's own default, which a PulseAudio server leaves stale.)
TEST(AudioInput, DefaultDeviceAndInputFormatAgree)
{
    AudioInput input;
    const auto device = input.defaultInputDevice();
    EXPECT_EQ(input.inputFormat().has_value(), device.has_value());
    if (!device) {
        EXPECT_THROW(input.start(), PlatformError);
    }
}

TEST(AudioInput, HoldsOneTapAtATime)
{
    AudioInput input;
    const AudioFormat format(CommonFormat::pcmFormatInt16, 48000, 1, true);
    input.installTap(2048, format, [](const audio::PCMBuffer&, AudioInputTime) {});
    EXPECT_TRUE(input.hasTap());
    EXPECT_THROW(input.installTap(2048, format, [](const audio::PCMBuffer&, AudioInputTime) {}), PlatformError);
    input.removeTap();
    EXPECT_FALSE(input.hasTap());
    input.installTap(2048, format, [](const audio::PCMBuffer&, AudioInputTime) {});
    EXPECT_TRUE(input.hasTap());
}

TEST(AudioInput, RefusesTapFormatsItCannotCapture)
{
    AudioInput input;
    EXPECT_THROW(input.installTap(2048, AudioFormat(CommonFormat::pcmFormatFloat64, 48000, 1, true),
                     [](const audio::PCMBuffer&, AudioInputTime) {}),
        PlatformError);
    EXPECT_THROW(input.installTap(2048, AudioFormat(CommonFormat::pcmFormatInt16, 48000, 2, false),
                     [](const audio::PCMBuffer&, AudioInputTime) {}),
        PlatformError);
    EXPECT_FALSE(input.hasTap());
}

// A device whose captured bytes the test hands over, in pieces of any size.
class ScriptedSource : public AudioInputSource {
public:
    using Stream = Platform::qt::HeldBytesDevice;

    std::optional<AudioInputNode::Device> defaultDevice() const override
    {
        return AudioInputNode::Device { "scripted", "Scripted" };
    }
    std::optional<QAudioFormat> preferredFormat() const override
    {
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }
    QIODevice* start(const QAudioFormat&) override
    {
        stream = std::make_unique<Stream>();
        stream->open(QIODevice::ReadOnly);
        return stream.get();
    }
    void stop() override { stream.reset(); }
    void setDevicesChangedHandler(std::function<void()>) override { }
    bool capturesFromOpenedDevice() const override { return onOpenedDevice; }

    // The device captured these 16-bit samples.
    void capture(const std::vector<std::int16_t>& samples)
    {
        captureBytes(QByteArray(reinterpret_cast<const char*>(samples.data()),
            static_cast<qsizetype>(samples.size() * sizeof(std::int16_t))));
    }
    void captureBytes(const QByteArray& bytes)
    {
        stream->held.append(bytes);
        Q_EMIT stream->readyRead();
    }

    std::unique_ptr<Stream> stream;
    // The server has not moved the capture elsewhere.
    bool onOpenedDevice = true;
};

// Bytes arrive in pieces that split frames and buffers; the tap gets whole
// buffers of the requested size, each with the frame count it began at.
TEST(AudioInput, CutsTheCapturedBytesIntoTapBuffersAcrossSplitFrames)
{
    auto owned = std::make_unique<ScriptedSource>();
    ScriptedSource& source = *owned;
    AudioInput input(std::move(owned));
    const auto format = input.inputFormat();
    ASSERT_EQ(format, AudioFormat(CommonFormat::pcmFormatInt16, 48000, 2, true));
    std::vector<std::vector<std::int16_t>> buffers;
    std::vector<AudioInputTime> times;
    input.installTap(3, *format, [&](const audio::PCMBuffer& buffer, AudioInputTime time) {
        const std::int16_t* samples = buffer.int16ChannelData()[0];
        buffers.emplace_back(samples, samples + buffer.frameLength() * 2);
        times.push_back(time);
    });
    input.start();

    const std::vector<std::int16_t> frames { 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7 };
    // Two frames and half a sample, then the rest but the last frame.
    const QByteArray bytes(reinterpret_cast<const char*>(frames.data()), 28);
    source.captureBytes(bytes.left(9));
    EXPECT_TRUE(buffers.empty());
    source.captureBytes(bytes.mid(9, 15));
    source.captureBytes(bytes.mid(24));

    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0], (std::vector<std::int16_t> { 1, -1, 2, -2, 3, -3 }));
    EXPECT_EQ(buffers[1], (std::vector<std::int16_t> { 4, -4, 5, -5, 6, -6 }));
    EXPECT_EQ(times, (std::vector<AudioInputTime> { { 0, 48000 }, { 3, 48000 } }));

    // A new start begins afresh: the frame left over is dropped and time
    // counts from 0 again.
    input.stop();
    input.start();
    source.capture({ 8, -8, 9, -9, 10, -10 });
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[2], (std::vector<std::int16_t> { 8, -8, 9, -9, 10, -10 }));
    EXPECT_EQ(times[2], (AudioInputTime { 0, 48000 }));
}

// The server moved the capture to another source before its notice came:
// what was read from then on is not delivered, until capture starts afresh.
TEST(AudioInput, CaptureMovedOffItsDeviceDeliversNothingUntilRestarted)
{
    auto owned = std::make_unique<ScriptedSource>();
    ScriptedSource& source = *owned;
    AudioInput input(std::move(owned));
    int buffers = 0;
    input.installTap(1, *input.inputFormat(), [&](const audio::PCMBuffer&, AudioInputTime) { ++buffers; });
    input.start();
    source.capture({ 1, -1 });
    EXPECT_EQ(buffers, 1);

    source.onOpenedDevice = false;
    source.capture({ 2, -2, 3, -3 });
    EXPECT_EQ(buffers, 1);
    EXPECT_TRUE(input.captureLeftItsDevice());

    input.stop();
    source.onOpenedDevice = true;
    input.start();
    EXPECT_FALSE(input.captureLeftItsDevice());
    source.capture({ 4, -4 });
    EXPECT_EQ(buffers, 2);
}

} // namespace
} // namespace Platform::qt
