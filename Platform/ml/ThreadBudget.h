#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::ml {

// How many threads a prediction may use now: the cores this process may run
// on (its affinity and its control group's CPU quota), less the cores other
// programs keep busy, and never fewer than one. A model run by more threads
// than the free cores competes with a video call for the same cores, and
// every one of its parallel regions then waits for its slowest thread.
//
// One budget serves every thread that predicts: it reads the load when the
// last reading is half a second old or more, over the interval since then;
// after more than half a minute without one it reads a fresh tenth of a
// second, since load seen that long ago may be over.
class ThreadBudget {
public:
    // CPU time in seconds, at one moment: all work done on the process's
    // CPUs, and this process's own share of it (with its models' processes).
    struct Usage {
        double wallSeconds = 0;
        double busySeconds = 0;
        double ownSeconds = 0;
    };

    // The CPUs a process may run on and the most threads it may use on them.
    struct Cores {
        int capacity = 1;
        std::vector<int> cpus;
    };

    // Starts the first interval: at the first model load, so that the first
    // prediction's covers the load.
    void startReading(const std::vector<int>& cpus);

    // The threads one prediction may use now. `coresNow` is asked only when
    // the load is read again, since reading them costs file reads.
    int threads(const std::function<Cores()>& coresNow);

    // The threads left by others between two readings: `capacity` less the
    // cores others kept busy (their busy CPUs scaled from `logicalCpus` to
    // `capacity` cores), rounded, from 1 to `capacity`.
    static int threads(int capacity, int logicalCpus, const Usage& earlier, const Usage& later);

    // The busy time of `cpus` in /proc/stat's text (user, nice, system, irq,
    // softirq and steal), in seconds of `ticksPerSecond` ticks; none when a
    // CPU has no line.
    static std::optional<double> busySeconds(
        const std::string& procStat, const std::vector<int>& cpus, long ticksPerSecond);

    // The CPUs that the process's control groups (cgroup v2's cpu.max or v1's
    // CFS quota, the tightest along the path to the root) allow, from
    // /proc/self/cgroup's text and the cgroup file system's root; none when
    // nothing limits them.
    static std::optional<double> cgroupCpuLimit(
        const std::string& procSelfCgroup, const std::filesystem::path& cgroupRoot = "/sys/fs/cgroup");

    // This moment's usage on `cpus`; none when /proc cannot be read.
    static std::optional<Usage> usageNow(const std::vector<int>& cpus);

private:
    std::mutex mutex_;
    std::optional<Usage> usage_;
    int threads_ = 0;
};

} // namespace Platform::ml
