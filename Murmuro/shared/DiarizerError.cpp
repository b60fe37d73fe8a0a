/*
 * Builds each DiarizerError kind with its fixed English description; only processingFailed stores
 * a caller-supplied detail string as well.
 */
#include "Murmuro/shared/DiarizerError.h"

namespace Murmuro {

DiarizerError DiarizerError::processingFailed(const std::string& detail)
{
    // The detail is stored on its own so callers can read it through detail() without parsing
    // what(); an empty detail still yields the bare prefix.
    return DiarizerError(Kind::processingFailed, detail, "Processing failed: " + detail);
}

DiarizerError DiarizerError::notInitialized()
{
    // Every kind other than processingFailed passes an empty detail here, and its description
    // names no argument.
    return DiarizerError(Kind::notInitialized, "", "Diarization system not initialized. Call initialize() first.");
}

DiarizerError DiarizerError::modelDownloadFailed()
{
    return DiarizerError(Kind::modelDownloadFailed, "", "Failed to download required models.");
}

DiarizerError DiarizerError::modelCompilationFailed()
{
    return DiarizerError(Kind::modelCompilationFailed, "", "Failed to compile models.");
}

DiarizerError DiarizerError::embeddingExtractionFailed()
{
    return DiarizerError(Kind::embeddingExtractionFailed, "", "Failed to extract speaker embedding from audio.");
}

DiarizerError DiarizerError::invalidAudioData()
{
    return DiarizerError(Kind::invalidAudioData, "", "Invalid audio data provided.");
}

DiarizerError DiarizerError::memoryAllocationFailed()
{
    // This description, like the others, is fixed text and says nothing about the size or cause of
    // the failure.
    return DiarizerError(Kind::memoryAllocationFailed, "", "Failed to allocate ANE-aligned memory.");
}

DiarizerError DiarizerError::invalidArrayBounds()
{
    return DiarizerError(Kind::invalidArrayBounds, "", "Array bounds exceeded for zero-copy view.");
}

} // namespace Murmuro
