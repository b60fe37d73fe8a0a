#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace Platform::ml {

// The process-wide settings of the model runtime: how many threads one
// prediction may use and how the allocator treats the large, short-lived
// buffers that inference churns through.
//
// Intra-op threads are at most the physical cores the process may run on
// (hyperthread siblings share one core's arithmetic units, so counting them
// only adds contention) within its control group's CPU quota; each
// prediction takes as many of them as other programs leave free (see
// ThreadBudget), shared among the predictions running at the same time, at
// least one each. fp32 matrix products share their tiles among all those cores
// whatever the load (see TiledProducts). The environment variable
// CORVALE_ML_THREADS, when it holds a positive integer, fixes the count
// instead. Inter-op threads are 1: a model graph here is a chain, and
// callers run separate models on threads of their own. Dynamically
// quantised (int8) modules run on the oneDNN engine where the build has it.
// Graphs run as they were saved, without the executor's profiling runs: those
// made the first two predictions of the encoder take several times the
// steady time, for no steady gain on the CPU.
//
// What linking the runtime does to the whole process, and when:
//  - Before main(): libgomp and OpenBLAS read their settings from the
//    environment as they are loaded (see RuntimeEnvironment). The
//    application's launcher puts them there; the test and benchmark programs
//    link a preinit hook that starts the program once more with them when
//    they are missing, loading every shared library a second time.
//  - While static objects are built: every thread allocates from glibc's
//    main arena (M_ARENA_MAX 1), so that the allocator settings below reach
//    worker threads too.
//  - At the first Model::load (ensureConfigured): no heap block gets a
//    mapping of its own and up to 512 MiB of freed heap is kept; libtorch's
//    and OpenBLAS's thread counts become threadCount(), inter-op threads 1;
//    int8 modules use oneDNN; the graph executor's optimisation is off; the
//    thread budget takes its first reading of the machine's load.
//  - At the first tiled matrix product: a TilePool of threadCount() - 1
//    helper threads, never destroyed; each product shares its tiles among
//    tileThreads() of them, the caller included.
class ModelRuntime {
public:
    // While it lives, the calling thread's predictions use the threads the
    // budget gives it now. Model's predictions take one each.
    class PredictionScope {
    public:
        PredictionScope();
        ~PredictionScope();
        PredictionScope(const PredictionScope&) = delete;
        PredictionScope& operator=(const PredictionScope&) = delete;
    };

    // While it lives, the budget is `threads` whatever other programs run,
    // shared among the predictions running as always: for tests and
    // benchmarks that compare thread counts within one process. One at a
    // time; CORVALE_ML_THREADS still wins.
    class FixedBudget {
    public:
        explicit FixedBudget(int threads);
        ~FixedBudget();
        FixedBudget(const FixedBudget&) = delete;
        FixedBudget& operator=(const FixedBudget&) = delete;
    };

    // Applies the settings once per process; later calls return at once.
    // Model::load calls it before the first module is read.
    static void ensureConfigured();

    // The most intra-op threads a prediction may use: the count
    // CORVALE_ML_THREADS fixes, else the process's cores within its quota.
    static int threadCount();

    // The threads one prediction would get now, alone: the fixed budget's
    // while one lives.
    static int predictionThreads();

    // The threads the calling thread's prediction may share tiles of work
    // with: threadCount(), or a fixed budget's count while one lives, shared
    // among the predictions running. Unlike the
    // OpenMP threads, this ignores other programs' load: a tile pool loses
    // only the tile a descheduled thread holds (see TilePool).
    static int tileThreads();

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
