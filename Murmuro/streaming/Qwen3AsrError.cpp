/*
 * Named constructors, one per error kind. Each stores the detail as given and passes the base
 * class a description made of a fixed English prefix followed by that detail. invalidVocabulary
 * stores an empty detail and a fixed message, so two such errors compare equal.
 */
#include "Murmuro/streaming/Qwen3AsrError.h"

namespace Murmuro {

Qwen3AsrError Qwen3AsrError::modelNotFound(const std::string& detail)
{
    return Qwen3AsrError(Kind::modelNotFound, detail, "Qwen3-ASR model not found: " + detail);
}

Qwen3AsrError Qwen3AsrError::encoderFailed(const std::string& detail)
{
    return Qwen3AsrError(Kind::encoderFailed, detail, "Audio encoder failed: " + detail);
}

Qwen3AsrError Qwen3AsrError::decoderFailed(const std::string& detail)
{
    return Qwen3AsrError(Kind::decoderFailed, detail, "Decoder failed: " + detail);
}

Qwen3AsrError Qwen3AsrError::generationFailed(const std::string& detail)
{
    return Qwen3AsrError(Kind::generationFailed, detail, "Generation failed: " + detail);
}

Qwen3AsrError Qwen3AsrError::invalidVocabulary()
{
    return Qwen3AsrError(Kind::invalidVocabulary, "", "Invalid vocabulary file");
}

} // namespace Murmuro
