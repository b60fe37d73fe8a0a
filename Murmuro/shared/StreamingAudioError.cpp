/*
 * Builds the streaming factory's errors, all of the single processingFailed kind, with "Processing
 * failed: " put before the stored message.
 */
#include "Murmuro/shared/StreamingAudioError.h"

#include <algorithm>
#include <cctype>

namespace Murmuro {

StreamingAudioError::StreamingAudioError(Kind kind, std::string message)
    : KindedError(kind, "Processing failed: " + message)
    , message_(std::move(message))
{
}

StreamingAudioError StreamingAudioError::processingFailed(const std::string& message)
{
    return StreamingAudioError(Kind::processingFailed, message);
}

StreamingAudioError StreamingAudioError::failedToAllocateBuffer(const std::string& label, std::uint64_t requestedFrames)
{
    std::string lowered = label;
    // Converts through unsigned char so bytes above 127 are valid tolower input. "Input" becomes
    // "input", giving "Failed to allocate input buffer (16384 frames)".
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return processingFailed(
        "Failed to allocate " + lowered + " buffer (" + std::to_string(requestedFrames) + " frames)");
}

} // namespace Murmuro
