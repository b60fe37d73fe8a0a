#pragma once

#include "Platform/KindedError.h"
#include "Platform/PlatformError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Murmuro {

enum class AudioConverterErrorKind {
    conversionFailed,
    sampleBufferCopyFailed,
    failedToCreateConverter,
    failedToCreateBuffer,
    sampleBufferFormatMissing,
    failedToCreateSourceFormat,
};

// Failures of AudioConverter; what() is the fixed English description.
class AudioConverterError : public Platform::KindedError<AudioConverterErrorKind> {
public:
    static AudioConverterError conversionFailed(std::optional<Platform::PlatformError> underlyingError);
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();
    static AudioConverterError sampleBufferFormatMissing();
    static AudioConverterError failedToCreateSourceFormat();

    // The converter's own error carried by conversionFailed, when it gave one.
    const std::optional<Platform::PlatformError>& underlyingError() const noexcept { return underlyingError_; }
    // The copy status carried by sampleBufferCopyFailed; 0 for every other kind.
    std::int32_t status() const noexcept { return status_; }
    std::string errorDescription() const { return what(); }

private:
    AudioConverterError(Kind kind, const std::string& description,
        std::optional<Platform::PlatformError> underlyingError = std::nullopt, std::int32_t status = 0);

    std::optional<Platform::PlatformError> underlyingError_;
    std::int32_t status_;
};

} // namespace Murmuro
