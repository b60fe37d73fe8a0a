#pragma once

#include "Platform/PlatformError.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Murmuro {

// Failures of AudioConverter; what() is the fixed English description.
class AudioConverterError : public std::runtime_error {
public:
    enum class Kind {
        conversionFailed,
        sampleBufferCopyFailed,
        failedToCreateConverter,
        failedToCreateBuffer,
        sampleBufferFormatMissing,
        failedToCreateSourceFormat,
    };

    static AudioConverterError conversionFailed(std::optional<Platform::PlatformError> underlyingError);
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();
    static AudioConverterError sampleBufferFormatMissing();
    static AudioConverterError failedToCreateSourceFormat();

    Kind kind() const noexcept { return kind_; }
    // The converter's own error carried by conversionFailed, when it gave one.
    const std::optional<Platform::PlatformError>& underlyingError() const noexcept { return underlyingError_; }
    // The copy status carried by sampleBufferCopyFailed; 0 for every other kind.
    std::int32_t status() const noexcept { return status_; }
    std::string errorDescription() const { return what(); }

private:
    AudioConverterError(Kind kind, const std::string& description,
        std::optional<Platform::PlatformError> underlyingError = std::nullopt, std::int32_t status = 0);

    Kind kind_;
    std::optional<Platform::PlatformError> underlyingError_;
    std::int32_t status_;
};

} // namespace Murmuro
