#pragma once

#include <stdexcept>
#include <string>

namespace Murmuro {

// The speaker diarizers' errors, also thrown by ANEMemoryOptimizer; what() is
// the fixed English description.
class DiarizerError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        notInitialized,
        modelDownloadFailed,
        modelCompilationFailed,
        embeddingExtractionFailed,
        invalidAudioData,
        memoryAllocationFailed,
        invalidArrayBounds,
    };

    static DiarizerError processingFailed(const std::string& detail);
    static DiarizerError notInitialized();
    static DiarizerError modelDownloadFailed();
    static DiarizerError modelCompilationFailed();
    static DiarizerError embeddingExtractionFailed();
    static DiarizerError invalidAudioData();
    static DiarizerError memoryAllocationFailed();
    static DiarizerError invalidArrayBounds();

    Kind kind() const noexcept { return kind_; }
    // The text carried by processingFailed; empty for every other kind.
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

private:
    DiarizerError(Kind kind, std::string detail, const std::string& description)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail))
    {
    }

    Kind kind_;
    std::string detail_;
};

} // namespace Murmuro
