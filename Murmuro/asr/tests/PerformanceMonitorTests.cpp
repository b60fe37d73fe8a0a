/*
 * Tests a performance monitor that times operations on an injected manual clock and samples memory
 * through an injected function, here fed from a queue of scripted samples. A tracked session uses
 * two memory samples around its operation and records processing time, real-time factor and peak
 * memory. It also logs an info line under the Performance category. A tracked component only
 * returns its value and elapsed seconds. The fixture routes the logger's sink so those lines can
 * be captured, and clears the sink on teardown.
 */
#include "Murmuro/asr/PerformanceMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <stdexcept>

using namespace Murmuro;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

// A monitor on a manual clock whose memory samples are scripted in order.
class PerformanceMonitorTest : public ::testing::Test {
protected:
    PerformanceMonitorTest()
    {
        // The first callback returns true for every category and type. The second keeps only
        // Performance info messages, so tests can compare them whole.
        AppLogger::setSystemLogSink({
            [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
            [this](const std::string&, const std::string& category, AppLogger::SystemLogType type,
                const std::string& message) {
                if (category == "Performance" && type == AppLogger::SystemLogType::info) {
                    infoLines.push_back(message);
                }
            },
        });
    }
    ~PerformanceMonitorTest() override { AppLogger::setSystemLogSink({}); }

    // Tracks an operation over `audioSeconds` that takes `takes`.
    ASRPerformanceMetrics track(
        float audioSeconds, Platform::Clock::TimePoint::duration takes, const std::string& operation = "transcribe")
    {
        // The operation only advances the clock, so the measured time equals `takes`. For example,
        // 10 s of audio over 500 ms gives a real-time factor of 20.
        return monitor.trackSession(operation, audioSeconds, [&] { clock.advance(takes); }).metrics;
    }

    Platform::ManualClock clock;
    std::deque<std::optional<std::uint64_t>> memorySamples;
    std::vector<std::string> infoLines;
    // Once the script is empty each sample reads 0 bytes, so tests that queue nothing get zero
    // peak memory. A queued nullopt is instead handed to the monitor as a failed sample.
    PerformanceMonitor monitor { clock, [this]() -> std::optional<std::uint64_t> {
                                    if (memorySamples.empty()) {
                                        return 0;
                                    }
                                    const auto sample = memorySamples.front();
                                    memorySamples.pop_front();
                                    return sample;
                                } };
};

} // namespace

TEST_F(PerformanceMonitorTest, ATrackedSessionRecordsItsTimingAndRealTimeFactor)
{
    memorySamples = { 100 * mebibyte, 150 * mebibyte };
    const auto tracked = monitor.trackSession("transcribe", 10.0f, [&] {
        clock.advance(500ms);
        return std::string("hello");
    });

    EXPECT_EQ(tracked.result, "hello");
    // Processing time is 0.5 s and RTFx is 10 / 0.5 = 20. Peak memory is 150 MiB, the larger of
    // the two samples, reported in MB units of 1024 * 1024 bytes.
    const ASRPerformanceMetrics expected { 0, 0, 0, 0.5, 20.0f, 150.0f, std::nullopt };
    EXPECT_EQ(tracked.metrics, expected);
    EXPECT_EQ(monitor.metrics(), std::vector<ASRPerformanceMetrics> { expected });
    EXPECT_NE(tracked.metrics.summary().find("- RTFx: 20.0x real-time"), std::string::npos);
    EXPECT_EQ(infoLines, std::vector<std::string> { "transcribe completed: " + expected.summary() });
}

TEST_F(PerformanceMonitorTest, PeakMemoryIsTheLargerSampleAndAFailedSampleCountsAsZero)
{
    const struct {
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
        float peakMemoryMB;
    } cases[] = {
        { 100 * mebibyte, 150 * mebibyte, 150.0f },
        { 200 * mebibyte, 50 * mebibyte, 200.0f },
        { std::nullopt, 3 * mebibyte / 2, 1.5f },
        { std::nullopt, std::nullopt, 0.0f },
    };
    // A failed sample counts as 0 bytes, so the peak becomes the other sample or 0. 3/2 MiB reads
    // as 1.5.
    for (const auto& c : cases) {
        memorySamples = { c.before, c.after };
        EXPECT_EQ(track(1.0f, 1s).peakMemoryMB, c.peakMemoryMB);
    }
}

TEST_F(PerformanceMonitorTest, AFailingOperationPropagatesAndRecordsNothing)
{
    track(1.0f, 1s);
    infoLines.clear();
    // Neither the throwing session nor the throwing component adds a record or logs a line. Only
    // the earlier successful track's metric remains.
    EXPECT_THROW(monitor.trackSession("transcribe", 5.0f, []() -> int { throw std::runtime_error("model failed"); }),
        std::runtime_error);
    EXPECT_THROW(
        monitor.trackComponent("encoder", [] { throw std::runtime_error("model failed"); }), std::runtime_error);
    EXPECT_EQ(monitor.metrics().size(), 1u);
    EXPECT_TRUE(infoLines.empty());
}

TEST_F(PerformanceMonitorTest, AggregationAveragesInRecordingOrder)
{
    EXPECT_FALSE(monitor.getAggregatedMetrics());

    // Two sessions consume two samples each, giving peaks of 90 and 120 MiB. RTFx values of 10/1 =
    // 10 and 60/2 = 30 average to 20, and times of 1 s and 2 s average to 1.5 s. The maximum
    // memory is 120 MiB.
    memorySamples = { 80 * mebibyte, 90 * mebibyte, 120 * mebibyte, 100 * mebibyte };
    track(10.0f, 1s);
    track(60.0f, 2s);
    const auto aggregated = monitor.getAggregatedMetrics();

    ASSERT_TRUE(aggregated);
    EXPECT_EQ(*aggregated, (AggregatedMetrics { 20.0f, 1.5, 120.0f, 2 }));
    EXPECT_EQ(aggregated->summary(),
        "Aggregated Metrics (2 samples):\n- Average RTFx: 20.0x real-time\n- Average Processing Time: 1.500s\n"
        "- Max Memory Usage: 120.0 MB");

    monitor.reset();
    EXPECT_FALSE(monitor.getAggregatedMetrics());
    EXPECT_TRUE(monitor.metrics().empty());
}

TEST_F(PerformanceMonitorTest, AZeroDurationGivesAnInfiniteFactor)
{
    // 3 s of audio over 0 s of processing divides by zero and gives infinity rather than an error.
    EXPECT_TRUE(std::isinf(track(3.0f, 0s).rtfx));
}

TEST_F(PerformanceMonitorTest, ATrackedComponentReturnsItsValueAndTimeWithoutARecord)
{
    const auto encoded = monitor.trackComponent("encoder", [&] {
        clock.advance(250ms);
        return 42;
    });
    // A component with no return value still reports its time, here 1 s, and still leaves no
    // record or log line.
    const auto nothing = monitor.trackComponent("decoder", [&] { clock.advance(1s); });

    EXPECT_EQ(encoded.result, 42);
    EXPECT_EQ(encoded.time, 0.25);
    EXPECT_EQ(nothing.time, 1.0);
    EXPECT_TRUE(monitor.metrics().empty());
    EXPECT_TRUE(infoLines.empty());
}
