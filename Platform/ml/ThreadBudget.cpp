/*
 * Estimates how many threads the models can use without crowding other programs. It samples
 * /proc/stat's busy ticks for the given CPUs, along with this process's and the model server's CPU
 * time; between two samples the remaining busy time is charged to other programs, and their share
 * of cores is taken off the capacity. threads keeps its last answer for half a second and its last
 * sample in usage_ under mutex_, so each call measures the interval since the previous one.
 * cgroupCpuLimit separately reads the CPU quota from cgroup v2's cpu.max or v1's CFS files, the
 * tightest along each path.
 */
#include "Platform/ml/ThreadBudget.h"

#include "Platform/ReadWholeFile.h"
#include "Platform/ml/ModelServerConnection.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace Platform::ml {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> readText(const fs::path& file)
{
    try {
        return Platform::readWholeFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// cpu.max: "max 100000" (no limit) or "QUOTA PERIOD".
std::optional<double> cpuMaxLimit(const fs::path& folder)
{
    const auto text = readText(folder / "cpu.max");
    if (!text) {
        return std::nullopt;
    }
    std::istringstream in(*text);
    std::string quota;
    double period = 0;
    // "max" or an unreadable pair gives none; "50000 100000" gives 0.5 cores.
    if (!(in >> quota >> period) || quota == "max" || period <= 0) {
        return std::nullopt;
    }
    try {
        return std::stod(quota) / period;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// cpu.cfs_quota_us (-1: no limit) over cpu.cfs_period_us.
std::optional<double> cfsLimit(const fs::path& folder)
{
    const auto quota = readText(folder / "cpu.cfs_quota_us");
    const auto period = readText(folder / "cpu.cfs_period_us");
    if (!quota || !period) {
        return std::nullopt;
    }
    try {
        const double quotaMicroseconds = std::stod(*quota);
        const double periodMicroseconds = std::stod(*period);
        // A quota of -1 (no limit) gives none; 150000 over 100000 gives 1.5 cores.
        if (quotaMicroseconds <= 0 || periodMicroseconds <= 0) {
            return std::nullopt;
        }
        return quotaMicroseconds / periodMicroseconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The tightest limit from `folder` (the group's) up to `top` (the hierarchy's root).
template <typename Limit> std::optional<double> tightestUpTo(fs::path folder, const fs::path& top, Limit limit)
{
    std::optional<double> tightest;
    while (true) {
        if (const auto here = limit(folder); here && (!tightest || *here < *tightest)) {
            tightest = here;
        }
        // Walks from the group up to the root; a parent allowing 2 cores under a child allowing 4
        // yields 2.
        if (folder == top || !folder.has_parent_path() || folder.parent_path() == folder) {
            return tightest;
        }
        folder = folder.parent_path();
    }
}

// Readings closer than this say little (/proc/stat counts in hundredths of
// a second per CPU); the budget between them stands.
constexpr double kShortestInterval = 0.5;
// A baseline older than this says little about now, so threads takes a fresh pair kFreshInterval
// apart instead.
constexpr double kLongestInterval = 30;
constexpr auto kFreshInterval = std::chrono::milliseconds(100);

// CPU number and its busy ticks from one "cpuN user nice system idle
// [iowait irq softirq steal guest guest_nice]" line of /proc/stat.
std::optional<std::pair<int, double>> cpuBusyTicks(const std::string& line)
{
    // Skips the aggregate "cpu " line, which has no digit after "cpu", and every other line.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(3));
    int cpu = 0;
    std::vector<double> ticks;
    double value = 0;
    fields >> cpu;
    while (fields >> value) {
        ticks.push_back(value);
    }
    if (ticks.size() < 4) {
        return std::nullopt;
    }
    // User, nice, system, irq, softirq and steal; idle and iowait are left out, and fields a line
    // lacks count as zero.
    constexpr std::size_t kBusyFields[] = { 0, 1, 2, 5, 6, 7 };
    double busy = 0;
    for (const std::size_t field : kBusyFields) {
        busy += field < ticks.size() ? ticks[field] : 0;
    }
    return std::pair(cpu, busy);
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpuSeconds()
{
    timespec time {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    // CLOCK_PROCESS_CPUTIME_ID sums the time of all this process's threads.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

} // namespace

void ThreadBudget::startReading(const std::vector<int>& cpus)
{
    std::lock_guard lock(mutex_);
    // Gives the first threads call a baseline, sparing it the 100 ms pause.
    usage_ = usageNow(cpus);
}

int ThreadBudget::threads(const std::function<Cores()>& coresNow)
{
    std::lock_guard lock(mutex_);
    // Within half a second of the last sample the previous answer stands without reading
    // /proc/stat; threads_ > 0 shows one was computed.
    if (threads_ > 0 && usage_ && steadySeconds() - usage_->wallSeconds < kShortestInterval) {
        return threads_;
    }
    const Cores cores = coresNow();
    auto now = usageNow(cores.cpus);
    // With no baseline or a stale one, two samples are taken 100 ms apart, so this call blocks
    // that long.
    if (now && (!usage_ || now->wallSeconds - usage_->wallSeconds > kLongestInterval)) {
        usage_ = now;
        std::this_thread::sleep_for(kFreshInterval);
        now = usageNow(cores.cpus);
    }
    // An unreadable /proc/stat or a CPU missing from it gives the full capacity, and the next call
    // starts over from whatever was read.
    if (!now || !usage_) {
        usage_ = now;
        return threads_ = cores.capacity;
    }
    // The max with 1 keeps an empty CPU list from dividing by zero.
    threads_ = threads(cores.capacity, static_cast<int>(std::max<std::size_t>(cores.cpus.size(), 1)), *usage_, *now);
    usage_ = now;
    return threads_;
}

int ThreadBudget::threads(int capacity, int logicalCpus, const Usage& earlier, const Usage& later)
{
    capacity = std::max(capacity, 1);
    const double wall = later.wallSeconds - earlier.wallSeconds;
    if (wall <= 0 || logicalCpus <= 0) {
        return capacity;
    }
    const double othersBusy
        = std::max(0.0, ((later.busySeconds - earlier.busySeconds) - (later.ownSeconds - earlier.ownSeconds)) / wall);
    // Example: capacity 4 over 8 logical CPUs with others using 3 CPU-seconds per second gives 1.5
    // cores; lround(2.5) is 3 threads, clamped to 1 ..< capacity + 1.
    const double othersCores = othersBusy * capacity / logicalCpus;
    return std::clamp(static_cast<int>(std::lround(capacity - othersCores)), 1, capacity);
}

std::optional<double> ThreadBudget::busySeconds(
    const std::string& procStat, const std::vector<int>& cpus, long ticksPerSecond)
{
    std::map<int, double> busyTicks;
    std::istringstream lines(procStat);
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto cpuTicks = cpuBusyTicks(line)) {
            busyTicks[cpuTicks->first] = cpuTicks->second;
        }
    }
    double total = 0;
    for (const int cpu : cpus) {
        const auto found = busyTicks.find(cpu);
        // A requested CPU absent from the file makes the reading none rather than an undercount; a
        // nonpositive tick rate does too.
        if (found == busyTicks.end()) {
            return std::nullopt;
        }
        total += found->second;
    }
    return ticksPerSecond > 0 ? std::optional(total / static_cast<double>(ticksPerSecond)) : std::nullopt;
}

std::optional<double> ThreadBudget::cgroupCpuLimit(const std::string& procSelfCgroup, const fs::path& cgroupRoot)
{
    std::optional<double> tightest;
    const auto consider = [&](std::optional<double> limit) {
        if (limit && (!tightest || *limit < *tightest)) {
            tightest = limit;
        }
    };
    std::istringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "ID:CONTROLLERS:PATH"; the unified hierarchy has ID 0 and no controllers.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // relative_path drops the leading "/" so the path appends under cgroupRoot; "/" alone
        // becomes empty, the root group itself.
        const fs::path path = fs::path(line.substr(second + 1)).relative_path();
        if (controllers.empty()) {
            // Example: "0::/user.slice/app" reads cpu.max in cgroupRoot/user.slice/app, then each
            // parent up to cgroupRoot.
            consider(tightestUpTo(cgroupRoot / path, cgroupRoot, cpuMaxLimit));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (name == "cpu") {
                // A v1 cpu controller is mounted under its combined controller name, as in
                // "cpu,cpuacct", or else as "cpu"; the combined one is tried first.
                const fs::path mount
                    = fs::exists(cgroupRoot / controllers) ? cgroupRoot / controllers : cgroupRoot / "cpu";
                consider(tightestUpTo(mount / path, mount, cfsLimit));
            }
        }
    }
    return tightest;
}

std::optional<ThreadBudget::Usage> ThreadBudget::usageNow(const std::vector<int>& cpus)
{
    const auto stat = readText("/proc/stat");
    if (!stat) {
        return std::nullopt;
    }
    // sysconf returns -1 when it fails, which busySeconds turns into none.
    const auto busy = busySeconds(*stat, cpus, sysconf(_SC_CLK_TCK));
    if (!busy) {
        return std::nullopt;
    }
    // Its models compute in processes of their own.
    return Usage { steadySeconds(), *busy, processCpuSeconds() + ModelServerConnection::shared().processorSeconds() };
}

} // namespace Platform::ml
