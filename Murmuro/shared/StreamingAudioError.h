#pragma once

#include "Platform/KindedError.h"

#include <cstdint>
#include <string>

namespace Murmuro {

class StreamingAudioSourceFactory;

enum class StreamingAudioErrorKind {
    processingFailed,
};

// Failures of the disk-backed sample source factory; what() is
// "Processing failed: " followed by the message.
class StreamingAudioError : public Platform::KindedError<StreamingAudioErrorKind> {
public:
    static StreamingAudioError processingFailed(const std::string& message);

    const std::string& message() const noexcept { return message_; }
    std::string localizedDescription() const { return what(); }

private:
    friend class StreamingAudioSourceFactory;

    StreamingAudioError(Kind kind, std::string message);

    // processingFailed with "Failed to allocate <label in lower case> buffer (<frames> frames)".
    static StreamingAudioError failedToAllocateBuffer(const std::string& label, std::uint64_t requestedFrames);

    std::string message_;
};

} // namespace Murmuro
