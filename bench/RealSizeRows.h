#pragma once

#include "Platform/ml/Model.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// What the real-size benchmarks share. The runtime fixes its thread count
// once per process, so each row runs in a child process of the benchmark's
// own executable with CORVALE_ML_THREADS set, and the child prints one
// "result key=value ..." line for the parent.
namespace RealSizeRows {

using Clock = std::chrono::steady_clock;

// Every real-size benchmark runs each weight set at each thread count.
inline const std::vector<int> threadCounts = { 1, 2, 4, 8 };
inline const std::vector<std::string> variants = { "fp32", "int8" };

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds up the time spent in another model's predictions, its other
// functions' included.
class TimedModel final : public Platform::ml::Model {
public:
    TimedModel(std::shared_ptr<const Platform::ml::Model> inner, double& seconds)
        : inner_(std::move(inner))
        , seconds_(seconds)
    {
    }

    const Platform::ml::ModelConfiguration& configuration() const override { return inner_->configuration(); }
    const Platform::ml::ModelDescription& modelDescription() const override { return inner_->modelDescription(); }

    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider& input,
        const Platform::ml::PredictionOptions& options, const Platform::CancellationToken& token) const override
    {
        const auto start = Clock::now();
        auto result = inner_->prediction(input, options, token);
        seconds_ += secondsSince(start);
        return result;
    }

    std::shared_ptr<const Platform::ml::Model> function(const std::string& name) const override
    {
        auto inner = inner_->function(name);
        return inner ? std::make_shared<TimedModel>(std::move(inner), seconds_) : nullptr;
    }

private:
    std::shared_ptr<const Platform::ml::Model> inner_;
    double& seconds_;
};

inline std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The fields of the last "result " line of a child's output (its log lines
// come before it); none when it printed none.
inline std::optional<std::map<std::string, std::string>> resultFields(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    std::optional<std::string> result;
    while (std::getline(lines, line)) {
        if (line.starts_with("result ")) {
            result = line.substr(7);
        }
    }
    if (!result) {
        return std::nullopt;
    }
    std::istringstream fields(*result);
    std::map<std::string, std::string> values;
    std::string field;
    while (fields >> field) {
        const auto equals = field.find('=');
        values[field.substr(0, equals)] = field.substr(equals + 1);
    }
    return values;
}

// Runs `command` in a shell; returns what it printed, errors included.
inline std::string commandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        text += buffer;
    }
    return text;
}

inline std::string thisExecutable()
{
    return "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
}

// Runs this executable again with `threads` runtime threads and `arguments`;
// returns what it printed, errors included.
inline std::string runChild(int threads, const std::string& arguments)
{
    return commandOutput("CORVALE_ML_THREADS=" + std::to_string(threads) + " " + thisExecutable() + " " + arguments);
}

// The CPUs this process may run on.
inline std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// Runs this executable again on the first `cores` CPUs this process may use,
// with `environment` ("NAME=value ...") and `arguments`; none when it may use
// fewer CPUs.
inline std::optional<std::string> runPinnedChild(
    int cores, const std::string& environment, const std::string& arguments)
{
    const std::vector<int> cpus = allowedCpus();
    if (static_cast<int>(cpus.size()) < cores) {
        return std::nullopt;
    }
    std::string list;
    for (int i = 0; i < cores; ++i) {
        list += (i > 0 ? "," : "") + std::to_string(cpus[static_cast<std::size_t>(i)]);
    }
    return commandOutput(environment + " taskset -c " + list + " " + thisExecutable() + " " + arguments);
}

inline void writeFloats(const std::filesystem::path& file, const std::vector<float>& values)
{
    std::ofstream(file, std::ios::binary)
        .write(
            reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

inline std::vector<float> readFloats(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<float> values;
    float value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
        values.push_back(value);
    }
    return values;
}

// ||candidate - reference|| / ||reference||; none when either is empty or
// their sizes differ.
inline std::optional<double> relativeDifference(
    const std::vector<float>& reference, const std::vector<float>& candidate)
{
    if (reference.empty() || reference.size() != candidate.size()) {
        return std::nullopt;
    }
    double difference = 0;
    double norm = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        difference += std::pow(static_cast<double>(candidate[i]) - reference[i], 2);
        norm += std::pow(static_cast<double>(reference[i]), 2);
    }
    return std::sqrt(difference / norm);
}

// How loaded the machine was, for the table's last line.
inline void printMachine()
{
    const char* coreType = std::getenv("OPENBLAS_CORETYPE");
    std::printf("Machine: %u logical CPUs, load average %s; OPENBLAS_CORETYPE %s\n",
        std::thread::hardware_concurrency(), firstLine("/proc/loadavg").c_str(), coreType ? coreType : "unset");
}

// The command line of a real-size benchmark: "<childFlag>=VARIANT" makes the
// process a child row, "--models=DIR" replaces `modelsRoot`, the rest is
// Google Benchmark's.
struct Arguments {
    std::optional<std::string> childVariant;
    std::vector<char*> benchmark;
};

inline Arguments parseArguments(int argc, char** argv, const std::string& childFlag, std::filesystem::path& modelsRoot)
{
    Arguments parsed;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with(childFlag + "=")) {
            parsed.childVariant = argument.substr(childFlag.size() + 1);
        } else if (argument.starts_with("--models=")) {
            modelsRoot = argument.substr(9);
        } else {
            parsed.benchmark.push_back(argv[i]);
        }
    }
    return parsed;
}

using RowFunction = std::function<void(benchmark::State&, const std::string& variant, int threads)>;

// One manual-time benchmark "<name>/<variant>/threads:<n>" per variant and
// thread count, run once each.
inline void registerRows(const std::string& name, const std::vector<std::string>& variants,
    const std::vector<int>& threadCounts, const RowFunction& row)
{
    for (const std::string& variant : variants) {
        for (const int threads : threadCounts) {
            benchmark::RegisterBenchmark((name + "/" + variant + "/threads:" + std::to_string(threads)).c_str(),
                [row, variant, threads](benchmark::State& state) { row(state, variant, threads); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
}

// The whole of a real-size benchmark's main(): as a child row, runs `child`
// with its variant (a failure prints its reason for the parent); otherwise
// registers its rows, runs them and prints `table`.
inline int runBenchmark(int argc, char** argv, const std::string& childFlag, std::filesystem::path& modelsRoot,
    const std::function<void()>& rows, const std::function<int(const std::string&)>& child,
    const std::function<void()>& table)
{
    Arguments arguments = parseArguments(argc, argv, childFlag, modelsRoot);
    if (arguments.childVariant) {
        try {
            return child(*arguments.childVariant);
        } catch (const std::exception& error) {
            std::printf("failed: %s\n", error.what());
            return 1;
        }
    }
    rows();
    int count = static_cast<int>(arguments.benchmark.size());
    benchmark::Initialize(&count, arguments.benchmark.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    table();
    return 0;
}

} // namespace RealSizeRows
