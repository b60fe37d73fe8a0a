/*
 * Works out how many intra-op threads predictions may use. It finds the logical CPUs the affinity
 * mask allows and counts the distinct physical cores among them, from sysfs topology files or else
 * /proc/cpuinfo. It then caps that count by the control group's CPU quota. A process-wide
 * ThreadBudget turns that capacity into one prediction's share given other programs' load, and two
 * atomic counters, predictions running and a fixed budget, divide it among predictions running at
 * the same time. An environment override, read once, replaces the computed count in threadCount,
 * predictionThreads and PredictionScope.
 */
#include "Platform/ml/ModelRuntime.h"

#include "Platform/Environment.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/ml/ThreadBudget.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace Platform::ml {

namespace {

const char* const kThreadOverrideVariable = "CORVALE_ML_THREADS";

// (physical package, core within the package)
using CoreId = std::pair<long, long>;

// Reads the first whitespace-delimited integer of the file; a missing file or non-numeric text
// gives none, which makes coresFromSysfs give up.
std::optional<long> readNumber(const std::filesystem::path& file)
{
    std::ifstream in(file);
    long value = 0;
    if (in >> value) {
        return value;
    }
    return std::nullopt;
}

// All or nothing: one CPU lacking either id discards the whole sysfs answer, so physicalCoreCount
// tries cpuinfo instead of counting a partial set. The set folds hyperthread siblings together:
// CPUs 0 and 4 both reporting package 0, core 0 count once.
std::optional<std::set<CoreId>> coresFromSysfs(const std::vector<int>& cpus, const std::filesystem::path& root)
{
    std::set<CoreId> cores;
    for (const int cpu : cpus) {
        const auto topology = root / ("cpu" + std::to_string(cpu)) / "topology";
        const auto package = readNumber(topology / "physical_package_id");
        const auto core = readNumber(topology / "core_id");
        if (!package || !core) {
            return std::nullopt;
        }
        cores.emplace(*package, *core);
    }
    return cores;
}

// Only spaces and tabs are stripped; an all-blank line becomes empty, which cpuinfoCores takes as
// the end of a record.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The whole text must be the number: "12abc" or "" fails because from_chars must stop at the end,
// and from_chars accepts no leading '+'.
std::optional<long> parseLong(const std::string& text)
{
    long value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Logical CPU number -> core, from the blank-line separated records of
// /proc/cpuinfo. Records without both ids (some architectures omit them) are
// left out.
std::map<long, CoreId> cpuinfoCores(const std::filesystem::path& cpuinfo)
{
    std::map<long, CoreId> byProcessor;
    std::optional<long> processor;
    std::optional<long> package;
    std::optional<long> core;
    const auto finishRecord = [&] {
        if (processor && package && core) {
            byProcessor[*processor] = { *package, *core };
        }
        // Clearing after each record keeps a record without "physical id" from inheriting the
        // previous processor's value.
        processor = package = core = std::nullopt;
    };
    std::ifstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (trimmed(line).empty()) {
            finishRecord();
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(line.substr(0, colon));
        // A value that is not a plain integer becomes none, so that key counts as absent and the
        // record is dropped.
        const auto value = parseLong(trimmed(line.substr(colon + 1)));
        if (key == "processor") {
            processor = value;
        } else if (key == "physical id") {
            package = value;
        } else if (key == "core id") {
            core = value;
        }
    }
    // The last record need not end with a blank line, so it is finished here too.
    finishRecord();
    return byProcessor;
}

// Any allowed CPU missing from cpuinfo's complete records makes the answer none, and
// physicalCoreCount then returns 0.
std::optional<std::set<CoreId>> coresFromCpuinfo(const std::vector<int>& cpus, const std::filesystem::path& cpuinfo)
{
    const auto byProcessor = cpuinfoCores(cpuinfo);
    std::set<CoreId> cores;
    for (const int cpu : cpus) {
        const auto it = byProcessor.find(cpu);
        if (it == byProcessor.end()) {
            return std::nullopt;
        }
        cores.insert(it->second);
    }
    return cores;
}

// The logical CPUs this process may run on (a container or taskset may allow
// far fewer than the machine has).
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // On failure the list stays empty, and coreCapacity falls back to hardware_concurrency.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cpus;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

std::optional<int> threadOverride()
{
    // Read once per process; later changes to the variable are not seen. An unset variable becomes
    // "", which parseThreadOverride rejects.
    static const std::optional<int> requested
        = ModelRuntime::parseThreadOverride(Platform::Environment::value(kThreadOverrideVariable).value_or("").c_str());
    return requested;
}

// The cores the process may run on, within its control group's quota.
int coreCapacity(const std::vector<int>& cpus)
{
    // hardware_concurrency may report 0, hence the floor of 1; this value stands only when the
    // affinity mask could not be read.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!cpus.empty()) {
        const int physical = ModelRuntime::physicalCoreCount(cpus);
        // When no source describes the topology (0), each allowed logical CPU counts as a core.
        cores = physical > 0 ? physical : static_cast<int>(cpus.size());
    }
    std::optional<double> quota;
    try {
        quota = ThreadBudget::cgroupCpuLimit(Platform::readWholeFile("/proc/self/cgroup"));
    } catch (const std::exception&) {
        // No control groups to read: nothing limits the process.
    }
    if (quota) {
        // A fractional quota rounds up, with a floor of 1: 2.5 CPUs caps the count at 3, and 0.3
        // CPUs caps it at 1.
        cores = std::min(cores, std::max(1, static_cast<int>(std::ceil(*quota))));
    }
    return cores;
}

ThreadBudget& budget()
{
    static ThreadBudget shared;
    return shared;
}

// Raised by each live PredictionScope and lowered by its destructor; tileThreads and each new
// scope divide by it.
std::atomic<int> predictionsRunning { 0 };
// A FixedBudget's thread count, or 0.
std::atomic<int> fixedBudget { 0 };

} // namespace

void ModelRuntime::ensureConfigured()
{
    static std::once_flag once;
    // call_once lets concurrent first loads start the reading exactly once.
    std::call_once(once, [] { budget().startReading(allowedCpus()); });
}

int ModelRuntime::threadCount()
{
    // Fixed at the first call, so later affinity or quota changes do not alter it.
    static const int count = threadOverride().value_or(coreCapacity(allowedCpus()));
    return count;
}

int ModelRuntime::predictionThreads()
{
    if (const auto fixed = threadOverride()) {
        return *fixed;
    }
    if (const int fixed = fixedBudget.load(); fixed > 0) {
        return fixed;
    }
    return budget().threads([] {
        std::vector<int> cpus = allowedCpus();
        const int capacity = coreCapacity(cpus);
        return ThreadBudget::Cores { capacity, std::move(cpus) };
    });
}

int ModelRuntime::tileThreads()
{
    const int fixed = fixedBudget.load();
    // With no fixed budget, threadCount 8 and 3 predictions running gives 8/3 = 2; with 10 running
    // the 0 is raised to 1, and with none running the divisor is 1.
    return std::max(1, (fixed > 0 ? fixed : threadCount()) / std::max(1, predictionsRunning.load()));
}

ModelRuntime::PredictionScope::PredictionScope()
{
    const int running = ++predictionsRunning;
    // The count already includes this scope: predictionThreads 12 as the third concurrent
    // prediction gives 4. Earlier scopes keep the larger share they got.
    threads_ = threadOverride() ? *threadOverride() : std::max(1, predictionThreads() / running);
    tileThreads_ = ModelRuntime::tileThreads();
}

ModelRuntime::PredictionScope::~PredictionScope()
{
    --predictionsRunning;
}

ModelRuntime::FixedBudget::FixedBudget(int threads)
{
    // Counts below 1 become 1, so a nonzero fixedBudget always means a FixedBudget lives; the
    // destructor's 0 restores the computed counts.
    fixedBudget = std::max(1, threads);
}

ModelRuntime::FixedBudget::~FixedBudget()
{
    fixedBudget = 0;
}

int ModelRuntime::physicalCoreCount(
    const std::vector<int>& cpus, const std::filesystem::path& sysCpuRoot, const std::filesystem::path& cpuinfo)
{
    if (cpus.empty()) {
        return 0;
    }
    auto cores = coresFromSysfs(cpus, sysCpuRoot);
    if (!cores) {
        cores = coresFromCpuinfo(cpus, cpuinfo);
    }
    return cores ? static_cast<int>(cores->size()) : 0;
}

std::optional<int> ModelRuntime::parseThreadOverride(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    const auto value = parseLong(trimmed(text));
    // Accepts 1 to 4096 only; 0, negatives, larger values and non-numeric text give none.
    if (!value || *value <= 0 || *value > 4096) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

} // namespace Platform::ml
