/*
 * Factory functions for each diarizer error kind. Each one stores the caller's text unchanged and
 * builds what() as a fixed English prefix plus that text, so text() gives back the bare detail
 * while the description reads as a sentence. The two kinds that take no text store an empty string
 * and a fixed sentence.
 */
#include "Murmuro/shared/SortformerError.h"

namespace Murmuro {

SortformerError SortformerError::modelLoadFailed(const std::string& text)
{
    // Example: modelLoadFailed("missing") keeps "missing" as text() and reads "Failed to load
    // Sortformer model: missing".
    return SortformerError(Kind::modelLoadFailed, text, "Failed to load Sortformer model: " + text);
}

SortformerError SortformerError::preprocessorFailed(const std::string& text)
{
    return SortformerError(Kind::preprocessorFailed, text, "Preprocessor failed: " + text);
}

SortformerError SortformerError::inferenceFailed(const std::string& text)
{
    return SortformerError(Kind::inferenceFailed, text, "Inference failed: " + text);
}

SortformerError SortformerError::invalidState(const std::string& text)
{
    return SortformerError(Kind::invalidState, text, "Invalid state: " + text);
}

SortformerError SortformerError::configurationError(const std::string& text)
{
    return SortformerError(Kind::configurationError, text, "Configuration error: " + text);
}

SortformerError SortformerError::insufficientChunkLength(const std::string& text)
{
    return SortformerError(Kind::insufficientChunkLength, text, "Insufficient chunk length: " + text);
}

SortformerError SortformerError::insufficientPredsLength(const std::string& text)
{
    return SortformerError(Kind::insufficientPredsLength, text, "Insufficient preds length: " + text);
}

SortformerError SortformerError::notInitialized()
{
    // The empty text means any two notInitialized errors have equal text.
    return SortformerError(Kind::notInitialized, "", "Sortformer diarizer not initialized. Call initialize() first.");
}

SortformerError SortformerError::invalidAudioData()
{
    return SortformerError(Kind::invalidAudioData, "", "Invalid audio data provided.");
}

} // namespace Murmuro
