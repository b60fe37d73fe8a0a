#pragma once

#include <stdexcept>
#include <string>

namespace Murmuro {

// The recogniser's errors; what() is the fixed English description.
class ASRError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        unsupportedPlatform,
        streamingConversionFailed,
        fileAccessFailed,
        notInitialized,
        invalidAudioData,
        modelLoadFailed,
        modelCompilationFailed,
    };

    static ASRError processingFailed(const std::string& detail);
    static ASRError unsupportedPlatform(const std::string& message);
    // `errorDescription` is the underlying error's localized description.
    static ASRError streamingConversionFailed(const std::string& errorDescription);
    static ASRError fileAccessFailed(const std::string& path, const std::string& errorDescription);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    Kind kind() const noexcept { return kind_; }
    // The payload text (detail, message, or path for fileAccessFailed).
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

private:
    ASRError(Kind kind, std::string detail, const std::string& description)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail))
    {
    }

    Kind kind_;
    std::string detail_;
};

} // namespace Murmuro
