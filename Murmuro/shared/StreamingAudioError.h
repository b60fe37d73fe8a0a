#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Murmuro {

class StreamingAudioSourceFactory;

// Failures of the disk-backed sample source factory; what() is
// "Processing failed: " followed by the message.
class StreamingAudioError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
    };

    static StreamingAudioError processingFailed(const std::string& message);

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    std::string localizedDescription() const { return what(); }

private:
    friend class StreamingAudioSourceFactory;

    StreamingAudioError(Kind kind, std::string message);

    // processingFailed with "Failed to allocate <label in lower case> buffer (<frames> frames)".
    static StreamingAudioError failedToAllocateBuffer(const std::string& label, std::uint64_t requestedFrames);

    Kind kind_;
    std::string message_;
};

} // namespace Murmuro
