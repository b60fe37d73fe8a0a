/*
 * Tests SystemInfo's parsers on fixed text in the "key: value" layout they read, then its
 * formatting of memory sizes and of the one-line summary, then live facts about the running host
 * and process. Last come SystemInfoReporter's once-only logging checks. CapturedLog installs a
 * system-log sink for its lifetime and removes it on destruction, so a test only sees lines logged
 * while it exists. The reporter test starts eight threads behind a latch so that their calls race,
 * then expects exactly one logged line.
 */
#include "Murmuro/shared/SystemInfo.h"
#include "Murmuro/shared/SystemInfoReporter.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using Murmuro::AppLogger;
using Murmuro::SystemInfo;
using Murmuro::SystemInfoReporter;

namespace {

// Collects the system-log side of every logger for the test's lifetime.
class CapturedLog {
public:
    CapturedLog()
    {
        // The sink holds two callables: the first returns true for every category and type, and
        // the second records each line.
        AppLogger::setSystemLogSink({
            [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
            [this](const std::string&, const std::string& category, AppLogger::SystemLogType type,
                const std::string& message) {
                // Lines can arrive from several threads at once in the reporter test, so every
                // access to lines_ takes the mutex.
                std::lock_guard lock(mutex_);
                lines_.push_back({ category, type, message });
            },
        });
    }
    // Clearing the sink detaches the lambda that captures this before the object is gone.
    ~CapturedLog() { AppLogger::setSystemLogSink({}); }

    struct Line {
        std::string category;
        AppLogger::SystemLogType type;
        std::string message;
    };

    // Returns a copy taken under the lock, so the caller reads a stable snapshot.
    std::vector<Line> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
};

// Two processor blocks, each with its own model name; the parser is expected to return the first
// block's value.
const char* const kIntelCpuinfo = "processor\t: 0\n"
                                  "vendor_id\t: GenuineIntel\n"
                                  "model\t\t: 142\n"
                                  "model name\t: Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz\n"
                                  "flags\t\t: fpu vme\n\n"
                                  "processor\t: 1\n"
                                  "model name\t: Second Entry\n";

// Arm kernels list no "model name".
const char* const kArmCpuinfo = "processor\t: 0\n"
                                "BogoMIPS\t: 108.00\n"
                                "CPU implementer\t: 0x41\n\n"
                                "Hardware\t: BCM2835\n"
                                "Model\t\t: Raspberry Pi 4 Model B Rev 1.4\n";

// VmHWM is above VmRSS, and Threads carries no unit, which kilobyteField must refuse.
const char* const kStatus = "Name:\tmurmuro_tests\n"
                            "VmPeak:\t  300000 kB\n"
                            "VmHWM:\t   20480 kB\n"
                            "VmRSS:\t   10240 kB\n"
                            "Threads:\t1\n";

} // namespace

TEST(SystemInfo, ReadsHostFilesFromFixtureText)
{
    EXPECT_EQ(SystemInfo::cpuModelName(kIntelCpuinfo), "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz");
    EXPECT_EQ(SystemInfo::cpuModelName(kArmCpuinfo), std::nullopt);
    // A key with an empty value counts as absent.
    EXPECT_EQ(SystemInfo::cpuModelName("model name\t:\n"), std::nullopt);
    EXPECT_EQ(SystemInfo::cpuModelName(""), std::nullopt);

    // The length of 31 keeps the trailing NUL that firmware text carries; it and a trailing
    // newline are dropped.
    EXPECT_EQ(SystemInfo::firmwareString(std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31)),
        "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(SystemInfo::firmwareString("ThinkPad X1 Carbon\n"), "ThinkPad X1 Carbon");
    // Text that starts with a NUL yields nothing, so the junk after it is ignored.
    EXPECT_EQ(SystemInfo::firmwareString(std::string("\0junk", 5)), std::nullopt);
    EXPECT_EQ(SystemInfo::firmwareString(" \n"), std::nullopt);
}

TEST(SystemInfo, KilobyteFieldsAreBytes)
{
    const struct {
        const char* text;
        const char* key;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        { kStatus, "VmRSS", 10240ull * 1024 },
        { kStatus, "VmHWM", 20480ull * 1024 },
        { "MemTotal:       16303428 kB\nMemFree:         1201012 kB\n", "MemTotal", 16303428ull * 1024 },
        // The key must match whole: "VmRSS" is no "RSS".
        { kStatus, "RSS", std::nullopt },
        { kStatus, "Threads", std::nullopt }, // no unit
        { "VmRSS:\t  -5 kB\n", "VmRSS", std::nullopt },
        { "VmRSS:\t  12 MB\n", "VmRSS", std::nullopt },
        { "VmRSS:\t  18446744073709551615 kB\n", "VmRSS", std::nullopt }, // overflows as bytes
        { "", "VmRSS", std::nullopt },
    };
    // Values are kB times 1024: VmRSS 10240 kB gives 10,485,760 bytes, and the largest 64-bit
    // count times 1024 overflows and yields nullopt.
    for (const auto& c : cases) {
        EXPECT_EQ(SystemInfo::kilobyteField(c.text, c.key), c.expected) << c.key << " in " << c.text;
    }
}

TEST(SystemInfo, ChipFallsBackToMachineModelThenUnknown)
{
    // The first argument wins when present; the machine model is only a fallback.
    EXPECT_EQ(SystemInfo::chipName("Apple M2", "Mac14,2"), "Apple M2");
    EXPECT_EQ(SystemInfo::chipName(std::nullopt, "Raspberry Pi 4 Model B Rev 1.4"), "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(SystemInfo::chipName(std::nullopt, std::nullopt), "UnknownChip");
}

TEST(SystemInfo, MemoryInBinaryUnits)
{
    const struct {
        std::uint64_t bytes;
        const char* expected;
    } cases[] = {
        { 0, "Zero KB" },
        { 1, "1 byte" },
        { 1023, "1,023 bytes" },
        { 1024, "1 KB" },
        { 1536, "2 KB" },
        { 512ull * 1024, "512 KB" },
        { 1536ull * 1024, "1.5 MB" },
        { 16ull << 30, "16 GB" },
        { 16303428ull * 1024, "15.55 GB" },
        { (8ull << 30) + (1ull << 29), "8.5 GB" },
        { 2ull << 40, "2 TB" },
    };
    // Rounding examples: 1536 bytes gives "2 KB", and 16,303,428 KiB / 1,048,576 ≈ 15.548 gives
    // "15.55 GB".
    for (const auto& c : cases) {
        EXPECT_EQ(SystemInfo::memoryByteCount(c.bytes), c.expected) << c.bytes;
    }
}

TEST(SystemInfo, SummaryKeepsPieceOrder)
{
    SystemInfo::HostFacts facts;
    facts.systemVersion = "6.1.0-18-amd64";
    facts.architecture = "x86_64";
    facts.chip = "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz";
    facts.activeProcessorCount = 6;
    facts.processorCount = 8;
    facts.physicalMemoryBytes = 16ull << 30;
    // Pieces follow a fixed order, and cores shows active over total processors.
    EXPECT_EQ(SystemInfo::summary(facts),
        "Linux 6.1.0-18-amd64, arch=x86_64, chip=Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz, cores=6/8, mem=16 GB, "
        "rosetta=false");
}

TEST(SystemInfo, LiveHostAndProcessFacts)
{
    // Live values vary by host, so only the summary's fixed parts are checked.
    const std::string summary = SystemInfo::summary();
    EXPECT_EQ(summary.rfind("Linux ", 0), 0u) << summary;
    EXPECT_NE(summary.find(", arch="), std::string::npos) << summary;
    EXPECT_TRUE(summary.ends_with(", rosetta=false")) << summary;
    EXPECT_GT(SystemInfo::currentHostFacts().processorCount, 0);

    const auto resident = SystemInfo::currentResidentMemoryBytes();
    const auto peak = SystemInfo::peakResidentMemoryBytes();
    ASSERT_TRUE(resident.has_value());
    ASSERT_TRUE(peak.has_value());
    EXPECT_GT(*resident, 0u);
    // The peak resident size can never be below the current one.
    EXPECT_GE(*peak, *resident);
}

TEST(SystemInfoReporter, ConcurrentCallersLogOneLine)
{
    CapturedLog log;
    SystemInfoReporter reporter;
    constexpr int callers = 8;
    // The latch releases all eight threads together once each has arrived, so their logIfNeeded
    // calls overlap.
    std::latch start(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            // Each thread logs through a distinct category, yet only one line may appear in all.
            const AppLogger logger("com.example", "Loader" + std::to_string(i));
            start.arrive_and_wait();
            reporter.logIfNeeded(logger);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, AppLogger::SystemLogType::info);
    EXPECT_EQ(lines[0].message.rfind("Host environment: Linux ", 0), 0u) << lines[0].message;
    // A later call on the same reporter still logs nothing.
    reporter.logIfNeeded(AppLogger("com.example", "Later"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(SystemInfoReporter, LogOnceGoesThroughTheSharedReporter)
{
    // This call runs before the capture starts, so any line it logs through the shared reporter
    // goes uncaptured; the later calls are expected to log nothing at all.
    SystemInfo::logOnce(AppLogger("com.example", "First"));
    CapturedLog log;
    SystemInfo::logOnce(AppLogger("com.example", "Second"));
    SystemInfoReporter::shared().logIfNeeded(AppLogger("com.example", "Third"));
    EXPECT_TRUE(log.lines().empty());
}
