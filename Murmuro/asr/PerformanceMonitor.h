#pragma once

#include "Murmuro/asr/ASRPerformanceMetrics.h"
#include "Murmuro/asr/AggregatedMetrics.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/Clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Murmuro {

// Times recognition work for callers that want figures: the wall-clock time
// of an operation, the process's resident memory before and after it, and the
// real-time factor, kept as one record per tracked operation until reset().
// Memory is sampled only before and after, so `peakMemoryMB` is not a true
// peak. This platform has no signposts, so no intervals are marked.
//
// Thread-safe. The tracked operation runs outside the lock, so several may be
// tracked at once; their records are kept in the order they finish.
class PerformanceMonitor {
public:
    // The process's resident size in bytes; absent when it can't be read.
    using ResidentMemory = std::function<std::optional<std::uint64_t>()>;

    template <typename Block>
    using ResultOf = std::conditional_t<std::is_void_v<std::invoke_result_t<Block&>>, std::monostate,
        std::invoke_result_t<Block&>>;

    template <typename Result> struct TrackedSession {
        Result result;
        ASRPerformanceMetrics metrics;
    };

    template <typename Result> struct TrackedComponent {
        Result result;
        // Seconds.
        double time = 0;
    };

    // The system clock and this process's resident size.
    PerformanceMonitor();
    // `clock` must outlive the monitor.
    PerformanceMonitor(const Platform::Clock& clock, ResidentMemory residentMemory);

    // Runs `block` and records its figures over `audioLengthSeconds` of audio.
    // When `block` throws, the exception propagates and nothing is recorded.
    template <typename Block>
    TrackedSession<ResultOf<Block>> trackSession(const std::string& operation, float audioLengthSeconds, Block&& block)
    {
        const auto start = clock_->now();
        const float memoryBefore = residentMemoryMB();
        ResultOf<Block> result = run(block);
        const auto end = clock_->now();
        const float memoryAfter = residentMemoryMB();
        ASRPerformanceMetrics metrics
            = record(operation, audioLengthSeconds, seconds(end - start), memoryBefore, memoryAfter);
        return { std::move(result), std::move(metrics) };
    }

    // Runs `block` and returns its value with its duration; records nothing.
    template <typename Block>
    TrackedComponent<ResultOf<Block>> trackComponent(const std::string& component, Block&& block)
    {
        (void)component;
        const auto start = clock_->now();
        ResultOf<Block> result = run(block);
        return { std::move(result), seconds(clock_->now() - start) };
    }

    // Absent when nothing was recorded since creation or the last reset().
    std::optional<AggregatedMetrics> getAggregatedMetrics() const;
    void reset();
    std::vector<ASRPerformanceMetrics> metrics() const;

private:
    template <typename Block> static ResultOf<Block> run(Block& block)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Block&>>) {
            block();
            return {};
        } else {
            return block();
        }
    }

    static double seconds(Platform::Clock::TimePoint::duration duration);
    float residentMemoryMB() const;
    ASRPerformanceMetrics record(
        const std::string& operation, float audioLengthSeconds, double duration, float memoryBefore, float memoryAfter);

    AppLogger logger_ { "Performance" };
    const Platform::Clock* clock_;
    ResidentMemory residentMemory_;
    mutable std::mutex mutex_;
    std::vector<ASRPerformanceMetrics> metrics_;
};

} // namespace Murmuro
