/*
 * Builds the three MultilingualG2PError values; only modelLoadFailed fills the payload message.
 */
#include "Murmuro/tts-text/MultilingualG2PError.h"

namespace Murmuro {

MultilingualG2PError MultilingualG2PError::modelLoadFailed(const std::string& message)
{
    // The caller's message is kept twice: raw as the payload that operator== compares, and after a
    // fixed prefix in the description.
    return MultilingualG2PError(
        Kind::modelLoadFailed, message, "Failed to load multilingual G2P CoreML model: " + message);
}

MultilingualG2PError MultilingualG2PError::encoderPredictionFailed()
{
    return MultilingualG2PError(Kind::encoderPredictionFailed, "", "Multilingual G2P encoder prediction failed.");
}

MultilingualG2PError MultilingualG2PError::decoderPredictionFailed()
{
    return MultilingualG2PError(Kind::decoderPredictionFailed, "", "Multilingual G2P decoder prediction failed.");
}

} // namespace Murmuro
