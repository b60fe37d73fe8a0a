#pragma once

#include <cmath>

namespace Murmuro {

// Fixed numbers of the transducer pipeline. Samples are 16 kHz mono floats;
// one encoder frame covers 1,280 samples (80 ms).
struct ASRConstants {
    static constexpr int sampleRate = 16000;
    static constexpr double maxDurationSeconds = 15.0;
    static constexpr int maxModelSamples = 240000;
    static constexpr int melHopSize = 160;
    static constexpr int encoderSubsampling = 8;
    static constexpr int encoderHiddenSize = 1024;
    static constexpr int decoderHiddenSize = 640;
    static constexpr int samplesPerEncoderFrame = 1280;
    static constexpr double highWERThreshold = 0.15;

    // Encoder frames that cover `sampleCount` samples (rounded up).
    static int calculateEncoderFrames(int sampleCount)
    {
        return static_cast<int>(std::ceil(static_cast<double>(sampleCount) / 1280.0));
    }
};

} // namespace Murmuro
