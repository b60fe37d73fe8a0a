#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro {

TTSError TTSError::downloadFailed(const std::string& message)
{
    return TTSError(Kind::downloadFailed, message, "Download failed: " + message);
}

TTSError TTSError::corruptedModel(const std::string& message)
{
    return TTSError(Kind::corruptedModel, message, "Corrupted model: " + message);
}

TTSError TTSError::modelNotFound(const std::string& message)
{
    return TTSError(Kind::modelNotFound, message, "Model not found: " + message);
}

TTSError TTSError::processingFailed(const std::string& message)
{
    return TTSError(Kind::processingFailed, message, "Processing failed: " + message);
}

} // namespace Murmuro
