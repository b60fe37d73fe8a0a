#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class DiarizerErrorKind {
    processingFailed,
    notInitialized,
    modelDownloadFailed,
    modelCompilationFailed,
    embeddingExtractionFailed,
    invalidAudioData,
    memoryAllocationFailed,
    invalidArrayBounds,
};

// The speaker diarizers' errors, also thrown by ANEMemoryOptimizer; what() is
// the fixed English description.
class DiarizerError : public Platform::KindedError<DiarizerErrorKind> {
public:
    static DiarizerError processingFailed(const std::string& detail);
    static DiarizerError notInitialized();
    static DiarizerError modelDownloadFailed();
    static DiarizerError modelCompilationFailed();
    static DiarizerError embeddingExtractionFailed();
    static DiarizerError invalidAudioData();
    static DiarizerError memoryAllocationFailed();
    static DiarizerError invalidArrayBounds();

    // The text carried by processingFailed; empty for every other kind.
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

private:
    DiarizerError(Kind kind, std::string detail, const std::string& description)
        : KindedError(kind, description)
        , detail_(std::move(detail))
    {
    }

    std::string detail_;
};

} // namespace Murmuro
