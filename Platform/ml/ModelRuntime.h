#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace Platform::ml {

// How many threads the program's predictions compute on. They run in the
// models' processes (see ModelServerConnection), whose threads the program decides:
// each prediction's request carries what it may take (see ComputeThreads).
//
// Intra-op threads are at most the physical cores the process may run on
// (hyperthread siblings share one core's arithmetic units, so counting them
// only adds contention) within its control group's CPU quota; each
// prediction takes as many of them as other programs leave free (see
// ThreadBudget), shared among the predictions running at the same time, in
// every model, at least one each. fp32 matrix products share their tiles
// among all those cores whatever the load (see TiledProducts). The
// environment variable CORVALE_ML_THREADS, when it holds a positive integer,
// fixes the count instead. Inter-op threads are 1: a model graph here is a
// chain, and callers run separate models on threads of their own.
//
// The libraries a model's process computes with read settings from the
// environment as they are loaded (see RuntimeEnvironment): the application's
// launcher puts them there, and the model processes inherit them; the test
// and benchmark programs link a preinit hook that starts the program once
// more with them when they are missing.
class ModelRuntime {
public:
    // One prediction, while it lives: the threads the budget gives it now,
    // and those it shares tiles with. Model's predictions take one each.
    class PredictionScope {
    public:
        PredictionScope();
        ~PredictionScope();
        PredictionScope(const PredictionScope&) = delete;
        PredictionScope& operator=(const PredictionScope&) = delete;

        int threads() const { return threads_; }
        int tileThreads() const { return tileThreads_; }

    private:
        int threads_ = 1;
        int tileThreads_ = 1;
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

    // Starts the thread budget's first reading, once per process, so that
    // the first prediction's covers the load. Model::load calls it.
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
