#pragma once

// Fixtures shared by the engine's audio tests: captured debug logging and
// audio files written on the spot.

#include "Murmuro/shared/AppLogger.h"
#include "Platform/audio/AudioFileWriter.h"
#include "Platform/audio/PCMBuffer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace AudioTestSupport {

// Collects the system-log side of every logger while it lives.
class CapturedLog {
public:
    CapturedLog()
    {
        Murmuro::AppLogger::setSystemLogSink({
            [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType) { return true; },
            [this](const std::string&, const std::string& category, Murmuro::AppLogger::SystemLogType type,
                const std::string& message) {
                if (type == Murmuro::AppLogger::SystemLogType::debug) {
                    debugLines.push_back(category + ": " + message);
                } else {
                    otherLines.push_back(category + ": " + message);
                }
            },
        });
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    ~CapturedLog() { Murmuro::AppLogger::setSystemLogSink({}); }

    std::vector<std::string> debugLines;
    std::vector<std::string> otherLines;
};

// A planar float buffer holding the given channels.
inline Platform::audio::PCMBuffer floatBuffer(double sampleRate, const std::vector<std::vector<float>>& channels)
{
    using namespace Platform::audio;
    const auto frames = static_cast<std::uint32_t>(channels.empty() ? 0 : channels.front().size());
    PCMBuffer buffer(
        AudioFormat(CommonFormat::pcmFormatFloat32, sampleRate, static_cast<std::uint32_t>(channels.size()), false),
        frames);
    buffer.setFrameLength(frames);
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        std::copy(channels[channel].begin(), channels[channel].end(), buffer.floatChannelData()[channel]);
    }
    return buffer;
}

// A 32-bit float WAV file with the given channels.
inline void writeWav(
    const std::filesystem::path& path, double sampleRate, const std::vector<std::vector<float>>& channels)
{
    const auto buffer = floatBuffer(sampleRate, channels);
    Platform::audio::AudioFileWriter writer(path, buffer.format());
    writer.write(buffer);
}

} // namespace AudioTestSupport
