/*
 * Each factory fixes the kind, the what() text and the two fields that operator== compares besides
 * the kind. Only streamAlreadyExists carries a source; detail holds the passed text or stays
 * empty.
 */
#include "Murmuro/streaming/StreamingAsrError.h"

namespace Murmuro {

StreamingAsrError::StreamingAsrError(
    Kind kind, std::optional<AudioSource> source, std::string detail, const std::string& description)
    : KindedError(kind, description)
    , source_(source)
    , detail_(std::move(detail))
{
}

StreamingAsrError StreamingAsrError::streamAlreadyExists(AudioSource source)
{
    // The source is kept as a field and also named in the message; detail stays empty.
    return StreamingAsrError(
        Kind::streamAlreadyExists, source, "", "A stream already exists for source: " + description(source));
}

StreamingAsrError StreamingAsrError::audioBufferProcessingFailed(const std::string& errorDescription)
{
    // Detail holds the bare description and the message adds the prefix, so "disk full" gives
    // "Audio buffer processing failed: disk full".
    return StreamingAsrError(Kind::audioBufferProcessingFailed, std::nullopt, errorDescription,
        "Audio buffer processing failed: " + errorDescription);
}

StreamingAsrError StreamingAsrError::audioConversionFailed(const std::string& errorDescription)
{
    return StreamingAsrError(
        Kind::audioConversionFailed, std::nullopt, errorDescription, "Audio conversion failed: " + errorDescription);
}

StreamingAsrError StreamingAsrError::modelProcessingFailed(const std::string& errorDescription)
{
    return StreamingAsrError(
        Kind::modelProcessingFailed, std::nullopt, errorDescription, "Model processing failed: " + errorDescription);
}

StreamingAsrError StreamingAsrError::invalidConfiguration(const std::string& message)
{
    // The message is kept unprefixed in detail for callers that read detail().
    return StreamingAsrError(Kind::invalidConfiguration, std::nullopt, message, "Invalid configuration: " + message);
}

StreamingAsrError StreamingAsrError::modelsNotLoaded()
{
    // No text to carry: empty detail and no source, as in bufferOverflow.
    return StreamingAsrError(Kind::modelsNotLoaded, std::nullopt, "", "ASR models have not been loaded");
}

StreamingAsrError StreamingAsrError::bufferOverflow()
{
    return StreamingAsrError(Kind::bufferOverflow, std::nullopt, "", "Audio buffer overflow occurred");
}

} // namespace Murmuro
