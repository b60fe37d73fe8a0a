/*
 * Implements the monitor's non-template part: sampling memory, turning one tracked run into a
 * stored and logged record, and reading, averaging or clearing the records under the mutex.
 * trackSession in the header samples memory around its block and passes the elapsed time and both
 * samples to record.
 */
#include "Murmuro/asr/PerformanceMonitor.h"

#include "Murmuro/shared/SystemInfo.h"

#include <chrono>

namespace Murmuro {

PerformanceMonitor::PerformanceMonitor()
    : PerformanceMonitor(Platform::SystemClock::shared(), &SystemInfo::currentResidentMemoryBytes)
{
}

PerformanceMonitor::PerformanceMonitor(const Platform::Clock& clock, ResidentMemory residentMemory)
    : clock_(&clock)
    , residentMemory_(std::move(residentMemory))
{
}

double PerformanceMonitor::seconds(Platform::Clock::TimePoint::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

float PerformanceMonitor::residentMemoryMB() const
{
    // Unreadable memory counts as 0 MB; readable memory is converted to megabytes, so 524,288,000
    // bytes gives 500 MB.
    const std::optional<std::uint64_t> bytes = residentMemory_();
    if (!bytes) {
        return 0;
    }
    return static_cast<float>(*bytes) / 1024 / 1024;
}

ASRPerformanceMetrics PerformanceMonitor::record(
    const std::string& operation, float audioLengthSeconds, double duration, float memoryBefore, float memoryAfter)
{
    ASRPerformanceMetrics metrics;
    metrics.totalProcessingTime = duration;
    // A zero duration gives an infinite factor, as the division does.
    metrics.rtfx = audioLengthSeconds / static_cast<float>(duration);
    // Only two samples exist, so the larger one stands in for the peak.
    metrics.peakMemoryMB = memoryAfter >= memoryBefore ? memoryAfter : memoryBefore;
    {
        // The lock covers only the append, and logging happens after it is released.
        std::lock_guard lock(mutex_);
        metrics_.push_back(metrics);
    }
    logger_.info(operation + " completed: " + metrics.summary());
    return metrics;
}

std::optional<AggregatedMetrics> PerformanceMonitor::getAggregatedMetrics() const
{
    std::lock_guard lock(mutex_);
    if (metrics_.empty()) {
        return std::nullopt;
    }
    float rtfxSum = 0;
    double timeSum = 0;
    float maxMemory = metrics_.front().peakMemoryMB;
    for (const auto& metrics : metrics_) {
        rtfxSum += metrics.rtfx;
        timeSum += metrics.totalProcessingTime;
        if (metrics.peakMemoryMB > maxMemory) {
            maxMemory = metrics.peakMemoryMB;
        }
    }
    const auto count = metrics_.size();
    // Returns the means of the real-time factor and of the time, plus the largest peak; records
    // with factors 30 and 10 average to 20.
    return AggregatedMetrics { rtfxSum / static_cast<float>(count), timeSum / static_cast<double>(count), maxMemory,
        static_cast<int>(count) };
}

void PerformanceMonitor::reset()
{
    std::lock_guard lock(mutex_);
    metrics_.clear();
}

std::vector<ASRPerformanceMetrics> PerformanceMonitor::metrics() const
{
    std::lock_guard lock(mutex_);
    return metrics_;
}

} // namespace Murmuro
