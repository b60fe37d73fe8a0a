#include "Platform/audio/TempoStretcher.h"

#include "Platform/PlatformError.h"

#include <SoundTouch.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace Platform::audio {

namespace {

#if defined(__SSE__)
// Debian builds libSoundTouch with -ffast-math, whose start-up code turns on
// flush-to-zero and denormals-are-zero for the whole process as the library
// loads. Every float result of the engine must round as the standard says,
// subnormals included, so the defaults go back once the libraries have
// loaded: this object is linked exactly when the library is, and the
// executable's initialisers run after those of its libraries, before any
// thread of ours starts (threads inherit the setting).
constexpr unsigned flushToZeroBits = 0x8000 | 0x0040;
[[maybe_unused]] const bool floatingPointDefaultsRestored = [] {
    _mm_setcsr(_mm_getcsr() & ~flushToZeroBits);
    return true;
}();
#endif

constexpr const char* tempoErrorDomain = "TempoStretcher";
// Samples handed to and taken from SoundTouch at a time; bounds its buffers.
constexpr std::size_t stretchBlockFrames = 8192;

void checkStretchArguments(double sampleRate, double tempo)
{
    if (!std::isfinite(tempo) || tempo < TempoStretcher::minimumTempo || tempo > TempoStretcher::maximumTempo) {
        throw PlatformError(tempoErrorDomain, -1, "Unsupported tempo " + std::to_string(tempo));
    }
    const bool wholeHertz = std::isfinite(sampleRate) && sampleRate >= 1 && std::floor(sampleRate) == sampleRate
        && sampleRate <= std::numeric_limits<std::uint32_t>::max();
    if (!wholeHertz) {
        throw PlatformError(tempoErrorDomain, -1, "Unsupported sample rate " + std::to_string(sampleRate));
    }
}

void drainStretched(soundtouch::SoundTouch& processor, std::vector<float>& output)
{
    while (processor.numSamples() > 0) {
        const std::size_t start = output.size();
        output.resize(start + stretchBlockFrames);
        const unsigned got = processor.receiveSamples(output.data() + start, stretchBlockFrames);
        output.resize(start + got);
    }
}

} // namespace

std::vector<float> TempoStretcher::stretch(std::span<const float> samples, double sampleRate, double tempo)
{
    checkStretchArguments(sampleRate, tempo);
    if (tempo == 1.0 || samples.empty()) {
        return { samples.begin(), samples.end() };
    }
    const auto expected = static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) / tempo));
    soundtouch::SoundTouch processor;
    processor.setSampleRate(static_cast<unsigned>(sampleRate));
    processor.setChannels(1);
    processor.setTempo(tempo);
    std::vector<float> output;
    output.reserve(expected + stretchBlockFrames);
    for (std::size_t offset = 0; offset < samples.size(); offset += stretchBlockFrames) {
        const std::size_t count = std::min(stretchBlockFrames, samples.size() - offset);
        processor.putSamples(samples.data() + offset, static_cast<unsigned>(count));
        drainStretched(processor, output);
    }
    // Flushing pushes the held-back tail out behind padding silence, so the
    // result is cut (or, for very short input, padded) to the length the
    // tempo promises.
    processor.flush();
    drainStretched(processor, output);
    output.resize(expected, 0.0f);
    return output;
}

} // namespace Platform::audio
