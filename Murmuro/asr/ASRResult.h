#pragma once

#include "Murmuro/asr/ASRPerformanceMetrics.h"
#include "Murmuro/shared/TokenTiming.h"

#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The result of one recognition. Absent optionals are omitted from JSON.
struct ASRResult {
    std::string text;
    // Between 0.1 and 1.0.
    float confidence = 0;
    // Seconds of transcribed audio.
    double duration = 0;
    // Wall-clock seconds until the tokens were decoded (and merged).
    double processingTime = 0;
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    bool operator==(const ASRResult&) const = default;

    // Audio seconds per processing second; infinite when processingTime is 0.
    float rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }

    // A copy with the rescored text and the two term lists as given; the token
    // timings still describe the text before rescoring.
    ASRResult withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
        std::optional<std::vector<std::string>> applied) const;

    Platform::json::Json toJson() const;
    static ASRResult fromJson(const Platform::json::Json& json);
};

} // namespace Murmuro
