/*
 * Formats the averages and peak memory of several recognitions as a four-line summary.
 */
#include "Murmuro/asr/AggregatedMetrics.h"

#include <cstdio>

namespace Murmuro {

namespace {

// Uses the same 64-byte snprintf approach as the per-recognition metrics, so output that overflows
// the buffer is truncated.
std::string formatMetric(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

std::string AggregatedMetrics::summary() const
{
    // sampleCount prints as a plain integer, e.g. 3 samples with averageRTFx 25.04 give
    // "Aggregated Metrics (3 samples)" and "Average RTFx: 25.0x real-time".
    return "Aggregated Metrics (" + std::to_string(sampleCount)
        + " samples):\n- Average RTFx: " + formatMetric("%.1f", averageRTFx)
        + "x real-time\n- Average Processing Time: " + formatMetric("%.3f", averageProcessingTime)
        + "s\n- Max Memory Usage: " + formatMetric("%.1f", maxMemoryMB) + " MB";
}

} // namespace Murmuro
