#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace Platform::qt {

// Speaks into a pipe source (PulseAudioServer::loadPipeSource) as a
// microphone would: `samples` over and over, a tenth of a second at a time
// at the pace real time gives, from a thread of its own, until it is
// destroyed or the source goes away.
class PipeSourceFeed {
public:
    PipeSourceFeed(const std::filesystem::path& pipe, std::vector<std::int16_t> samples, int sampleRate);
    ~PipeSourceFeed();

    PipeSourceFeed(const PipeSourceFeed&) = delete;
    PipeSourceFeed& operator=(const PipeSourceFeed&) = delete;

    // False when the pipe could not be opened.
    bool isOpen() const noexcept { return pipe_ >= 0; }

private:
    void feed(std::stop_token stop, std::vector<std::int16_t> samples, int sampleRate);

    int pipe_ = -1;
    std::jthread thread_;
};

} // namespace Platform::qt
