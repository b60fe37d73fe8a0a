#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace Platform::ml {

// The process-wide settings of the model runtime: how many threads one
// prediction may use and how the allocator treats the large, short-lived
// buffers that inference churns through.
//
// Intra-op threads default to the physical cores the process may run on
// (hyperthread siblings share one core's arithmetic units, so counting them
// only adds contention). The environment variable CORVALE_ML_THREADS, when it
// holds a positive integer, overrides that count. Inter-op threads are 1: a
// model graph here is a chain, and callers run separate models on threads of
// their own. Dynamically quantised (int8) modules run on the oneDNN engine
// where the build has it.
class ModelRuntime {
public:
    // Applies the settings once per process; later calls return at once.
    // Model::load calls it before the first module is read.
    static void ensureConfigured();

    // The intra-op thread count ensureConfigured chose (or would choose).
    static int threadCount();

    // Distinct physical cores among the logical CPUs `cpus`, read from
    // "<sysCpuRoot>/cpu<N>/topology/{physical_package_id,core_id}", else from
    // the "processor", "physical id" and "core id" lines of `cpuinfo`.
    // Returns 0 when neither source describes every CPU in `cpus`.
    static int physicalCoreCount(const std::vector<int>& cpus,
        const std::filesystem::path& sysCpuRoot = "/sys/devices/system/cpu",
        const std::filesystem::path& cpuinfo = "/proc/cpuinfo");

    // The thread count a CORVALE_ML_THREADS value asks for: a decimal integer
    // from 1 to 4096 (surrounding blanks allowed), else nothing.
    static std::optional<int> parseThreadOverride(const char* text);
};

} // namespace Platform::ml
