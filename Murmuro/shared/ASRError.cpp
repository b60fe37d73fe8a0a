/*
 * Factory functions for ASRError, each pairing a Kind with a detail string and a message. The
 * detail holds the caller's raw argument, or an empty string for the fixed-message kinds, while
 * the message wraps it in explanatory text. unsupportedPlatform uses its argument for both.
 */
#include "Murmuro/shared/ASRError.h"

namespace Murmuro {

ASRError ASRError::processingFailed(const std::string& detail)
{
    return ASRError(Kind::processingFailed, detail, "ASR processing failed: " + detail);
}

ASRError ASRError::unsupportedPlatform(const std::string& message)
{
    return ASRError(Kind::unsupportedPlatform, message, message);
}

ASRError ASRError::streamingConversionFailed(const std::string& errorDescription)
{
    return ASRError(
        Kind::streamingConversionFailed, errorDescription, "Streaming audio conversion failed: " + errorDescription);
}

ASRError ASRError::fileAccessFailed(const std::string& path, const std::string& errorDescription)
{
    // The detail keeps only the path; the error description appears in the message alone.
    return ASRError(Kind::fileAccessFailed, path, "Failed to access audio file at " + path + ": " + errorDescription);
}

ASRError ASRError::notInitialized()
{
    return ASRError(Kind::notInitialized, "", "AsrManager not initialized. Call initialize() first.");
}

ASRError ASRError::invalidAudioData()
{
    return ASRError(
        Kind::invalidAudioData, "", "Invalid audio data provided. Must be at least 1 second of 16kHz audio.");
}

ASRError ASRError::modelLoadFailed()
{
    return ASRError(Kind::modelLoadFailed, "", "Failed to load Parakeet models.");
}

ASRError ASRError::modelCompilationFailed()
{
    return ASRError(Kind::modelCompilationFailed, "", "Model compilation failed after recovery attempts.");
}

} // namespace Murmuro
