#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/audio/SampleBuffer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The engine's single converter from what the platform delivers (PCM buffers,
// audio files, capture sample buffers, float arrays at another rate) to flat
// arrays of 32-bit float samples, one channel, at the target rate.
//
// Buffers of one or two channels go through the platform's streaming
// converter (channels averaged to mono); buffers of three or more channels
// are averaged and linearly interpolated here. Results are never clipped or
// normalised.
//
// Holds only its configuration: any number of threads may use one converter
// at once. Failures throw AudioConverterError, or the PlatformError of the
// file reader unchanged.
class AudioConverter {
public:
    // 32-bit float, 16000 Hz, one channel, non-interleaved.
    static Platform::audio::AudioFormat defaultTargetFormat();

    // No target format means defaultTargetFormat(). With `debug`, the
    // conversion and manual-resampling lines are logged at debug level.
    explicit AudioConverter(
        std::optional<Platform::audio::AudioFormat> targetFormat = std::nullopt, bool debug = false);

    const Platform::audio::AudioFormat& targetFormat() const noexcept { return targetFormat_; }

    // The buffer's first frameLength frames in the target format.
    std::vector<float> resampleBuffer(const Platform::audio::PCMBuffer& buffer) const;

    // The whole file, decoded into memory at once, in the target format.
    // Long recordings belong in a disk-backed sample source instead.
    std::vector<float> resampleAudioFile(const std::filesystem::path& url) const;
    std::vector<float> resampleAudioFile(const std::string& path) const;
    std::vector<float> resampleAudioFile(const char* path) const { return resampleAudioFile(std::string(path)); }

    // The sample buffer's samples, always passed through the converter.
    std::vector<float> resampleSampleBuffer(const Platform::audio::SampleBuffer& sampleBuffer) const;

    // One channel at `sampleRate` hertz to the target rate (only the target's
    // rate is used). An empty array, or one already at the target rate, comes
    // back unchanged.
    std::vector<float> resample(std::vector<float> samples, double sampleRate) const;

    // A PCM buffer holding a copy of the sample buffer's samples in their own format.
    Platform::audio::PCMBuffer extractAVAudioPCMBuffer(const Platform::audio::SampleBuffer& sampleBuffer) const;

private:
    bool isTargetFormat(const Platform::audio::AudioFormat& format) const;
    static std::vector<float> extractFloatArray(const Platform::audio::PCMBuffer& buffer);
    static void appendFirstChannel(const Platform::audio::PCMBuffer& buffer, std::vector<float>& result);
    std::vector<float> convertBuffer(
        const Platform::audio::PCMBuffer& buffer, const Platform::audio::AudioFormat& format) const;
    std::vector<float> linearResample(
        const Platform::audio::PCMBuffer& buffer, const Platform::audio::AudioFormat& format) const;
    std::vector<float> resampleWithAVAudio(
        const std::vector<float>& samples, double sourceRate, double targetRate) const;

    AppLogger logger;
    Platform::audio::AudioFormat targetFormat_;
    bool debug;
};

} // namespace Murmuro
