/*
 * Builds the three VadError kinds: only modelProcessingFailed stores the caller's text as
 * message() and puts it after a fixed prefix in the description.
 */
#include "Murmuro/streaming/VadError.h"

namespace Murmuro {

VadError VadError::modelProcessingFailed(const std::string& message)
{
    return VadError(Kind::modelProcessingFailed, message, "Model processing failed: " + message);
}

VadError VadError::notInitialized()
{
    return VadError(Kind::notInitialized, "", "VAD system not initialized");
}

VadError VadError::modelLoadingFailed()
{
    return VadError(Kind::modelLoadingFailed, "", "Failed to load VAD model");
}

} // namespace Murmuro
