#include "Platform/qt/AudioInput.h"

#include "Platform/PlatformError.h"

#include <gtest/gtest.h>

namespace Platform::qt {
namespace {

using audio::AudioFormat;
using audio::CommonFormat;

// Whatever devices this machine has, the node agrees with itself and with
// the system about them.
TEST(AudioInput, DefaultDeviceAndInputFormatAgree)
{
    AudioInput input;
    const auto device = input.defaultInputDevice();
    EXPECT_EQ(device, AudioInput::systemDefaultInputDevice());
    if (!device) {
        EXPECT_EQ(input.inputFormat(), std::nullopt);
        EXPECT_THROW(input.start(), PlatformError);
    }
}

TEST(AudioInput, HoldsOneTapAtATime)
{
    AudioInput input;
    const AudioFormat format(CommonFormat::pcmFormatInt16, 48000, 1, true);
    input.installTap(2048, format, [](const audio::PCMBuffer&, AudioInputTime) { });
    EXPECT_TRUE(input.hasTap());
    EXPECT_THROW(input.installTap(2048, format, [](const audio::PCMBuffer&, AudioInputTime) { }), PlatformError);
    input.removeTap();
    EXPECT_FALSE(input.hasTap());
    input.installTap(2048, format, [](const audio::PCMBuffer&, AudioInputTime) { });
    EXPECT_TRUE(input.hasTap());
}

TEST(AudioInput, RefusesTapFormatsItCannotCapture)
{
    AudioInput input;
    EXPECT_THROW(input.installTap(2048, AudioFormat(CommonFormat::pcmFormatFloat64, 48000, 1, true),
                     [](const audio::PCMBuffer&, AudioInputTime) { }),
        PlatformError);
    EXPECT_THROW(input.installTap(2048, AudioFormat(CommonFormat::pcmFormatInt16, 48000, 2, false),
                     [](const audio::PCMBuffer&, AudioInputTime) { }),
        PlatformError);
    EXPECT_FALSE(input.hasTap());
}

} // namespace
} // namespace Platform::qt
