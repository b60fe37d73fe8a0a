/*
 * Builds each AudioConverterError kind with its fixed English description through static factories
 * that all call the one private constructor. Only conversionFailed carries the converter's
 * underlying error, and only sampleBufferCopyFailed carries a status. Every other kind gets no
 * underlying error and a status of 0.
 */
#include "Murmuro/shared/AudioConverterError.h"

namespace Murmuro {

AudioConverterError::AudioConverterError(Kind kind, const std::string& description,
    std::optional<Platform::PlatformError> underlyingError, std::int32_t status)
    : KindedError(kind, description)
    , underlyingError_(std::move(underlyingError))
    , status_(status)
{
}

AudioConverterError AudioConverterError::conversionFailed(std::optional<Platform::PlatformError> underlyingError)
{
    // With no underlying error the message reads "Audio conversion failed: Unknown error", and
    // underlyingError() stays empty.
    const std::string reason = underlyingError ? underlyingError->localizedDescription() : "Unknown error";
    return AudioConverterError(
        Kind::conversionFailed, "Audio conversion failed: " + reason, std::move(underlyingError));
}

AudioConverterError AudioConverterError::sampleBufferCopyFailed(std::int32_t status)
{
    // The status is written into the message and also stored, so status 5 gives "...(status: 5)"
    // and status() returns 5.
    return AudioConverterError(Kind::sampleBufferCopyFailed,
        "Failed to copy samples from CMSampleBuffer (status: " + std::to_string(status) + ")", std::nullopt, status);
}

AudioConverterError AudioConverterError::failedToCreateConverter()
{
    return AudioConverterError(Kind::failedToCreateConverter, "Failed to create audio converter");
}

AudioConverterError AudioConverterError::failedToCreateBuffer()
{
    return AudioConverterError(Kind::failedToCreateBuffer, "Failed to create conversion buffer");
}

AudioConverterError AudioConverterError::sampleBufferFormatMissing()
{
    return AudioConverterError(
        Kind::sampleBufferFormatMissing, "Sample buffer is missing a valid audio format description.");
}

AudioConverterError AudioConverterError::failedToCreateSourceFormat()
{
    return AudioConverterError(
        Kind::failedToCreateSourceFormat, "Failed to create a source audio format description for CMSampleBuffer.");
}

} // namespace Murmuro
