#include "Corvale/capture/AudioCaptureService.h"

#include "Corvale/capture/AudioCaptureError.h"
#include "Corvale/capture/tests/FakeAudioInput.h"
#include "Corvale/capture/tests/FakeAudioInputSource.h"
#include "Platform/qt/AudioInput.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <set>

namespace Corvale {
namespace {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;
using Device = Platform::qt::AudioInputNode::Device;

const AudioFormat analysisFormat(CommonFormat::pcmFormatInt16, 16000, 1, true);

class AudioCaptureServiceTest : public ::testing::Test {
protected:
    AudioCaptureServiceTest()
    {
        service = std::make_unique<AudioCaptureService>([this] {
            auto fake = std::make_unique<fakes::FakeAudioInput>();
            input = fake.get();
            return fake;
        });
    }

    void start(const AudioFormat& format = analysisFormat)
    {
        service->start(
            format,
            [this](const PCMBuffer& buffer, Platform::qt::AudioInputTime time) {
                EXPECT_EQ(QThread::currentThread(), &service->captureThread());
                const std::int16_t* samples = buffer.int16ChannelData()[0];
                converted.insert(converted.end(), samples, samples + buffer.frameLength());
                capacities.push_back(buffer.frameCapacity());
                times.push_back(time);
            },
            [this](std::optional<AudioInputDevice> device) {
                EXPECT_EQ(QThread::currentThread(), &service->captureThread());
                deviceChanges.push_back(device);
            });
    }

    // Frames `first` ..< first + count of a 440 Hz sine at half scale, as one
    // 48 kHz float buffer of capacity 2048.
    static PCMBuffer sineBuffer(std::int64_t first, std::uint32_t count = 2048)
    {
        PCMBuffer buffer(AudioFormat(CommonFormat::pcmFormatFloat32, 48000, 1, false), 2048);
        float* samples = buffer.floatChannelData()[0];
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * (first + i) / 48000.0));
        }
        buffer.setFrameLength(count);
        return buffer;
    }

    fakes::FakeAudioInput* input = nullptr;
    std::unique_ptr<AudioCaptureService> service;
    std::vector<std::int16_t> converted;
    std::vector<std::uint32_t> capacities;
    std::vector<Platform::qt::AudioInputTime> times;
    std::vector<std::optional<AudioInputDevice>> deviceChanges;
};

TEST_F(AudioCaptureServiceTest, ConvertsEveryBufferKeepingTheResamplerStateAcrossBuffers)
{
    start();
    ASSERT_TRUE(service->isCapturing());
    EXPECT_EQ(input->tapBufferSize, 2048u);
    constexpr int buffers = 24;
    for (int i = 0; i < buffers; ++i) {
        input->capture(sineBuffer(i * 2048), { i * 2048, 48000 });
    }

    // 48 kHz capacity 2048 to 16 kHz: 683 + 32 frames of room per buffer.
    ASSERT_FALSE(capacities.empty());
    for (const auto capacity : capacities) {
        EXPECT_EQ(capacity, 715u);
    }
    EXPECT_EQ(times.back().sampleTime, (buffers - 1) * 2048);
    // One continuous stream: only the resampler's latency and the block it
    // is working on are still inside (about 500 frames); a converter
    // restarted per buffer would hold back its latency at every buffer ...
    EXPECT_GT(converted.size(), buffers * 2048 / 3 - 1024);
    // ... and, past its start-up, without a seam at any buffer boundary:
    // neighbouring samples of the sine differ by at most 2π·440/16000 of
    // its amplitude.
    const double maxStep = 0.5 * 32768 * 2 * std::numbers::pi * 440 / 16000 * 1.1;
    for (std::size_t i = 400; i < converted.size(); ++i) {
        ASSERT_LE(std::abs(converted[i] - converted[i - 1]), maxStep) << "at sample " << i;
    }
}

TEST_F(AudioCaptureServiceTest, EmptyConversionIsNotDelivered)
{
    start();
    input->capture(sineBuffer(0, 0));
    EXPECT_TRUE(capacities.empty());
}

TEST_F(AudioCaptureServiceTest, RefusesWhatItCannotCapture)
{
    struct Case {
        const char* name;
        std::optional<AudioFormat> inputFormat;
        AudioFormat analysis;
        AudioCaptureError::Kind expected;
    };
    const Case cases[] = {
        { "no input", std::nullopt, analysisFormat, AudioCaptureError::Kind::unavailableInput },
        { "float analysis format", AudioFormat(CommonFormat::pcmFormatFloat32, 48000, 1, false),
            AudioFormat(CommonFormat::pcmFormatFloat32, 16000, 1, true),
            AudioCaptureError::Kind::unsupportedAudioFormat },
        { "integer 32 analysis format", AudioFormat(CommonFormat::pcmFormatFloat32, 48000, 1, false),
            AudioFormat(CommonFormat::pcmFormatInt32, 16000, 1, true),
            AudioCaptureError::Kind::unsupportedAudioFormat },
        { "no converter for the channels", AudioFormat(CommonFormat::pcmFormatFloat32, 48000, 3, false),
            AudioFormat(CommonFormat::pcmFormatInt16, 16000, 2, true),
            AudioCaptureError::Kind::unsupportedAudioFormat },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input->format = c.inputFormat;
        try {
            start(c.analysis);
            ADD_FAILURE() << "expected an error";
        } catch (const AudioCaptureError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_EQ(error.what(), AudioCaptureError::errorDescription(c.expected));
        }
        EXPECT_FALSE(service->isCapturing());
        EXPECT_FALSE(input->hasTap());
        EXPECT_EQ(input->startCount, 0);
    }
}

TEST_F(AudioCaptureServiceTest, DescriptionsAreTheUserFacingTexts)
{
    EXPECT_STREQ(AudioCaptureError(AudioCaptureError::Kind::unavailableInput).what(), "没有可用的麦克风输入。");
    EXPECT_STREQ(AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat).what(),
        "无法将当前麦克风音频转换为本机转写所需的格式。");
}

TEST_F(AudioCaptureServiceTest, FailedEngineStartRemovesItsTapSoTheNextStartWorks)
{
    input->startError = Platform::PlatformError("FakeAudioInput", 7, "device busy");
    try {
        start();
        ADD_FAILURE() << "expected the engine's error";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.code(), 7);
    }
    EXPECT_FALSE(service->isCapturing());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(input->observerCount(), 0u);

    input->startError.reset();
    start();
    EXPECT_TRUE(service->isCapturing());
    input->capture(sineBuffer(0));
    EXPECT_FALSE(converted.empty());
}

TEST_F(AudioCaptureServiceTest, StartWhileCapturingChangesNothing)
{
    start();
    bool secondHandlerCalled = false;
    service->start(
        analysisFormat, [&](const PCMBuffer&, Platform::qt::AudioInputTime) { secondHandlerCalled = true; },
        [&](std::optional<AudioInputDevice>) { secondHandlerCalled = true; });
    EXPECT_EQ(input->startCount, 1);
    input->capture(sineBuffer(0));
    input->setDefaultInputDevice(Device { "usb:headset", "Headset" });
    input->changeConfiguration();
    EXPECT_FALSE(secondHandlerCalled);
    EXPECT_FALSE(converted.empty());
    EXPECT_EQ(deviceChanges.size(), 1u);
}

TEST_F(AudioCaptureServiceTest, ReportsOnlyChangesOfTheDefaultDeviceId)
{
    start();
    input->setDefaultInputDevice(Device { "alsa:mic-1", "Renamed Microphone" });
    input->changeConfiguration();
    EXPECT_TRUE(deviceChanges.empty()) << "same id, new name: no change";

    input->setDefaultInputDevice(std::nullopt);
    input->changeConfiguration();
    input->changeConfiguration();
    ASSERT_EQ(deviceChanges.size(), 1u);
    EXPECT_EQ(deviceChanges[0], std::nullopt);

    input->setDefaultInputDevice(Device { "alsa:mic-1", "Built-in Microphone" });
    input->changeConfiguration();
    ASSERT_EQ(deviceChanges.size(), 2u);
    EXPECT_EQ(deviceChanges[1], (AudioInputDevice { "alsa:mic-1", "Built-in Microphone" }));
    EXPECT_FALSE(input->stopCount) << "a device change leaves the engine running";
}

// The sound server moved capture to another source (the monitor of the
// playback, say) while the default device stayed: the microphone capture
// started on is lost all the same. Reported once per capture, with the
// default device.
TEST_F(AudioCaptureServiceTest, CaptureMovedOffItsDeviceIsReportedOncePerCapture)
{
    start();
    input->leftItsDevice = true;
    input->changeConfiguration();
    input->changeConfiguration();
    ASSERT_EQ(deviceChanges.size(), 1u);
    EXPECT_EQ(deviceChanges[0], (AudioInputDevice { "alsa:mic-1", "Built-in Microphone" }));

    service->stop();
    input->leftItsDevice = false;
    start();
    input->changeConfiguration();
    EXPECT_EQ(deviceChanges.size(), 1u) << "a new capture on the same device is no change";
    input->leftItsDevice = true;
    input->changeConfiguration();
    EXPECT_EQ(deviceChanges.size(), 2u);
}

TEST_F(AudioCaptureServiceTest, StopEndsCaptureAndTheDeviceWatch)
{
    start();
    service->stop();
    EXPECT_FALSE(service->isCapturing());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(input->stopCount, 1);
    EXPECT_EQ(input->observerCount(), 0u);
    input->setDefaultInputDevice(std::nullopt);
    input->changeConfiguration();
    EXPECT_TRUE(deviceChanges.empty());

    service->stop();
    EXPECT_EQ(input->stopCount, 1) << "stopping while idle leaves the engine alone";
}

TEST_F(AudioCaptureServiceTest, DefaultDeviceWithoutNameUsesTheGenericName)
{
    input->setDefaultInputDevice(Device { "alsa:mic-2", QString() });
    EXPECT_EQ(service->currentDefaultInputDevice(), (AudioInputDevice { "alsa:mic-2", "系统默认输入" }));
    input->setDefaultInputDevice(std::nullopt);
    EXPECT_EQ(service->currentDefaultInputDevice(), std::nullopt);
}

// What the buffer handler saw, on whichever thread it ran.
struct Delivered {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::int16_t> samples;
    std::set<const QThread*> threads;

    // Blocks the calling thread, its event loop included, until `count`
    // samples have come; false when they have not after kHangGuard.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, kHangGuard, [&] { return samples.size() >= count; });
    }
};

// The GUI thread stalls until the capture has delivered a whole second while
// the device holds only half a second: only a capture that reads the device
// and runs the tap on a thread of its own hears every sample. The stall ends
// with the second heard, not after a time, so a busy machine only stalls it
// longer.
TEST(AudioCaptureServiceOnItsThread, AStalledGuiThreadLosesNoSample)
{
    auto counters = std::make_shared<fakes::FakeAudioInputSource::Counters>();
    AudioCaptureService service([counters] {
        return std::make_unique<Platform::qt::AudioInput>(std::make_unique<fakes::FakeAudioInputSource>(counters));
    });
    Delivered delivered;
    service.start(
        analysisFormat,
        [&delivered](const PCMBuffer& buffer, Platform::qt::AudioInputTime) {
            std::lock_guard lock(delivered.mutex);
            const std::int16_t* samples = buffer.int16ChannelData()[0];
            delivered.samples.insert(delivered.samples.end(), samples, samples + buffer.frameLength());
            delivered.threads.insert(QThread::currentThread());
            delivered.arrived.notify_all();
        },
        [](std::optional<AudioInputDevice>) {});

    const bool heardWhileStalled = delivered.waitFor(fakes::FakeAudioInputSource::sampleRate);
    // Whatever waited for the GUI thread would run now, too late.
    QCoreApplication::processEvents();
    service.stop();

    EXPECT_TRUE(heardWhileStalled) << "capture stopped while the GUI thread was stalled";
    EXPECT_EQ(counters->lost.load(), 0);
    std::lock_guard lock(delivered.mutex);
    EXPECT_EQ(delivered.threads, std::set<const QThread*> { &service.captureThread() });
    EXPECT_NE(&service.captureThread(), QThread::currentThread());
    // Every sample in order; only the unfilled last tap buffer is left out.
    const auto produced = static_cast<std::size_t>(counters->produced.load());
    ASSERT_EQ(delivered.samples.size(), produced - produced % 2048);
    for (std::size_t n = 0; n < delivered.samples.size(); ++n) {
        ASSERT_EQ(delivered.samples[n], static_cast<std::int16_t>(n % 32'768)) << "sample " << n;
    }
}

} // namespace
} // namespace Corvale
