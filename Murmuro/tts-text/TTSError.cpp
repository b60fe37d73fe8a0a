/*
 * Defines TTSError's four factories, each pairing a kind and raw message with a readable
 * description.
 */
#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro {

TTSError TTSError::downloadFailed(const std::string& message)
{
    return TTSError(Kind::downloadFailed, message, "Download failed: " + message);
}

TTSError TTSError::corruptedModel(const std::string& message)
{
    // message() keeps just the model text, while what() reads "Model <message> is corrupted".
    return TTSError(Kind::corruptedModel, message, "Model " + message + " is corrupted");
}

TTSError TTSError::modelNotFound(const std::string& message)
{
    return TTSError(Kind::modelNotFound, message, "Model " + message + " not found");
}

TTSError TTSError::processingFailed(const std::string& message)
{
    return TTSError(Kind::processingFailed, message, "Processing failed: " + message);
}

} // namespace Murmuro
