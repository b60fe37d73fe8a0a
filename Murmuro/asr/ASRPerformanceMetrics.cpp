/*
 * Formats one recognition's component timings, speed and memory as a readable summary, and
 * converts them to and from JSON objects. toJson writes the same key names that fromJson reads,
 * and gpuUtilization is the only key that may be absent.
 */
#include "Murmuro/asr/ASRPerformanceMetrics.h"

#include <cstdio>

namespace Murmuro {

namespace json = Platform::json;

namespace {

// Formats one number with a printf pattern into a 64-byte buffer, which snprintf truncates when
// the result is longer. Float fields arrive here promoted to double, so one helper serves both
// field types.
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

std::string ASRPerformanceMetrics::summary() const
{
    // Timings get three decimals and the other figures one, e.g. encoderTime 0.12345 prints as
    // 0.123s and rtfx 42.06 as 42.1x. Without a GPU figure the last line reads N/A instead of a
    // number.
    return "Performance Metrics:\n- Preprocessor: " + format("%.3f", preprocessorTime)
        + "s\n- Encoder: " + format("%.3f", encoderTime) + "s\n- Decoder: " + format("%.3f", decoderTime)
        + "s\n- Total: " + format("%.3f", totalProcessingTime) + "s\n- RTFx: " + format("%.1f", rtfx)
        + "x real-time\n- Peak Memory: " + format("%.1f", peakMemoryMB)
        + " MB\n- GPU Utilization: " + (gpuUtilization ? format("%.1f%%", *gpuUtilization) : std::string("N/A"));
}

json::Json ASRPerformanceMetrics::toJson() const
{
    json::Json object {
        { "preprocessorTime", preprocessorTime },
        { "encoderTime", encoderTime },
        { "decoderTime", decoderTime },
        { "totalProcessingTime", totalProcessingTime },
        { "rtfx", json::fromFloat(rtfx) },
        { "peakMemoryMB", json::fromFloat(peakMemoryMB) },
    };
    // gpuUtilization is written only when it holds a value, which is why fromJson reads that key
    // with optional and the others with require.
    json::setOptional(object, "gpuUtilization", gpuUtilization, json::fromFloat);
    return object;
}

ASRPerformanceMetrics ASRPerformanceMetrics::fromJson(const json::Json& object)
{
    // Brace initialisation follows the member declaration order, so these arguments must stay in
    // field order.
    return ASRPerformanceMetrics {
        json::require<double>(object, "preprocessorTime"),
        json::require<double>(object, "encoderTime"),
        json::require<double>(object, "decoderTime"),
        json::require<double>(object, "totalProcessingTime"),
        json::require<float>(object, "rtfx"),
        json::require<float>(object, "peakMemoryMB"),
        json::optional<float>(object, "gpuUtilization"),
    };
}

} // namespace Murmuro
