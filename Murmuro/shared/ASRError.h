#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class ASRErrorKind {
    processingFailed,
    unsupportedPlatform,
    streamingConversionFailed,
    fileAccessFailed,
    notInitialized,
    invalidAudioData,
    modelLoadFailed,
    modelCompilationFailed,
};

// The recogniser's errors; what() is the fixed English description.
class ASRError : public Platform::KindedError<ASRErrorKind> {
public:
    static ASRError processingFailed(const std::string& detail);
    static ASRError unsupportedPlatform(const std::string& message);
    // `errorDescription` is the underlying error's localized description.
    static ASRError streamingConversionFailed(const std::string& errorDescription);
    static ASRError fileAccessFailed(const std::string& path, const std::string& errorDescription);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    // The payload text (detail, message, or path for fileAccessFailed).
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

private:
    ASRError(Kind kind, std::string detail, const std::string& description)
        : KindedError(kind, description)
        , detail_(std::move(detail))
    {
    }

    std::string detail_;
};

} // namespace Murmuro
