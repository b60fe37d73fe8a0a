#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class OfflineDiarizationErrorKind {
    modelNotLoaded,
    invalidConfiguration,
    invalidBatchSize,
    processingFailed,
    exportFailed,
    noSpeechDetected,
};

// The one error type of whole-recording diarization; what() is the fixed
// English description with the payload text appended.
class OfflineDiarizationError : public Platform::KindedError<OfflineDiarizationErrorKind> {
public:
    // `modelName` names the missing model.
    static OfflineDiarizationError modelNotLoaded(const std::string& modelName);
    static OfflineDiarizationError invalidConfiguration(const std::string& detail);
    static OfflineDiarizationError invalidBatchSize(const std::string& detail);
    static OfflineDiarizationError processingFailed(const std::string& detail);
    static OfflineDiarizationError exportFailed(const std::string& detail);
    static OfflineDiarizationError noSpeechDetected();

    // The payload text; empty for noSpeechDetected.
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

private:
    OfflineDiarizationError(Kind kind, std::string detail, const std::string& description)
        : KindedError(kind, description)
        , detail_(std::move(detail))
    {
    }

    std::string detail_;
};

} // namespace Murmuro
