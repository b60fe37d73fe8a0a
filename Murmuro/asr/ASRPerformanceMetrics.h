#pragma once

#include "Platform/json/Json.h"

#include <optional>
#include <string>

namespace Murmuro {

// Component timings (seconds) and memory of one recognition.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    // Audio seconds per second of processing.
    float rtfx = 0;
    // Resident memory in MB (bytes / 1024 / 1024).
    float peakMemoryMB = 0;
    // Percent.
    std::optional<float> gpuUtilization;

    bool operator==(const ASRPerformanceMetrics&) const = default;

    // Seven lines, no final line feed.
    std::string summary() const;

    Platform::json::Json toJson() const;
    static ASRPerformanceMetrics fromJson(const Platform::json::Json& json);
};

} // namespace Murmuro
