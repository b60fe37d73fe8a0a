#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// The engine's WAV writer.
class AudioWAV {
public:
    AudioWAV() = delete;

    // A complete WAV file: 44-byte header, then the samples as 16-bit signed
    // mono PCM, peak-normalised so the loudest sample is full scale (±32767).
    // NaN and infinite samples are written as 0 and don't count towards the
    // peak. `sampleRate` is in hertz; the header keeps its integer part.
    static std::vector<std::uint8_t> data(const std::vector<float>& samples, double sampleRate);
};

} // namespace Murmuro
