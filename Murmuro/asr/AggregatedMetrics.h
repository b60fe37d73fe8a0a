#pragma once

#include <string>

namespace Murmuro {

// The figures of several tracked recognitions taken together.
struct AggregatedMetrics {
    float averageRTFx = 0;
    // Seconds.
    double averageProcessingTime = 0;
    float maxMemoryMB = 0;
    int sampleCount = 0;

    bool operator==(const AggregatedMetrics&) const = default;

    // Four lines, no final line feed.
    std::string summary() const;
};

} // namespace Murmuro
