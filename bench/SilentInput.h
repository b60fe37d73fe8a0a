/*
 * Implements the audio input node with no device behind it: the input format and default device
 * are empty, taps and configuration observers are accepted and dropped, hasTap is always false,
 * and start throws a PlatformError, so code that starts capture gets an error rather than samples.
 */
#pragma once

#include "Platform/PlatformError.h"
#include "Platform/qt/AudioInputNode.h"

namespace Corvale::bench {

// No microphone: a benchmark with it never captures, and starting fails.
class SilentInput final : public Platform::qt::AudioInputNode {
public:
    std::optional<Platform::audio::AudioFormat> inputFormat() override { return std::nullopt; }
    void installTap(std::uint32_t, const Platform::audio::AudioFormat&, TapBlock) override { }
    void removeTap() override { }
    bool hasTap() const override { return false; }
    void start() override { throw Platform::PlatformError("SilentInput", 1, "No input."); }
    void stop() override { }
    std::optional<Device> defaultInputDevice() const override { return std::nullopt; }
    // Every registration gets id 0, and removing any id does nothing.
    int addConfigurationChangeObserver(std::function<void()>) override { return 0; }
    void removeConfigurationChangeObserver(int) override { }
};

} // namespace Corvale::bench
