#pragma once

#include "Corvale/capture/LocalTranscriptionService.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Corvale::testing {

inline Platform::audio::PCMBuffer samplesBuffer(const std::int16_t* samples, std::uint32_t count)
{
    using Platform::audio::AudioFormat;
    using Platform::audio::CommonFormat;
    Platform::audio::PCMBuffer buffer(
        AudioFormat(CommonFormat::pcmFormatInt16, 16000, 1, true), std::max<std::uint32_t>(count, 1));
    std::copy(samples, samples + count, buffer.int16ChannelData()[0]);
    buffer.setFrameLength(count);
    return buffer;
}

// Hands 16 kHz mono `samples` to `service` as capture does from a 48 kHz
// microphone: one 16-bit buffer per 2048-frame input buffer (682 or 683
// samples after resampling), stamped with the input's frame count.
inline void consumeAsCaptured(LocalTranscriptionService& service, const std::vector<std::int16_t>& samples)
{
    constexpr std::int64_t inputFrames = 2048;
    constexpr double inputRate = 48000;
    std::size_t from = 0;
    for (std::int64_t buffer = 0; from < samples.size(); ++buffer) {
        const auto to = std::min(samples.size(), static_cast<std::size_t>((buffer + 1) * inputFrames / 3));
        service.consume(samplesBuffer(samples.data() + from, static_cast<std::uint32_t>(to - from)),
            Platform::qt::AudioInputTime { buffer * inputFrames, inputRate });
        from = to;
    }
}

} // namespace Corvale::testing
