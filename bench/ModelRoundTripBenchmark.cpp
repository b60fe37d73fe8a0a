// What a model's process costs a load and a prediction. The load: a small
// model (the prediction's below) loaded by Model::load, in a process of its
// own, beside the same archive read by this process itself (LoadedModule),
// alternating. The prediction: a model that scales its input by 2 (one pass
// over the bytes) predicted on float32 arrays of 1 KB to 64 MB, through
// Model::load's process (the request's bytes and the outputs' copied into
// and out of the channel's shared area where they fit, 32 MB, and through
// its socket where not: the 64 MB row), beside the same module run in this
// process (LoadedModule, as the model's process runs it), on the same
// arrays, alternating, quiet and under as many busy loops as this process
// may use CPUs. It reports both times per prediction, what crossing adds
// (the difference), and that as bandwidth over the bytes that cross (input
// and output).

#include "BusyLoops.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/host/LoadedModule.h"
#include "Platform/ml/runtime/ComputeThreads.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace Platform::ml;

constexpr auto kLoopsSettle = std::chrono::seconds(1);

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Arguments: floats in the array; 1 for busy loops.
void predictAcrossTheProcess(benchmark::State& state)
{
    const auto floats = static_cast<std::int64_t>(state.range(0));
    const ScratchDirectory scratch;
    const auto folder = scratch.path() / "Scale.mlmodelc";
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] * 2.0}
)");
    const auto model = Model::load(folder);
    // This process computes as a model's process does.
    ComputeThreads::configure(ModelRuntime::threadCount());
    const auto module = LoadedModule::load(folder / "model.pt");
    MultiArray x({ floats }, DataType::float32);
    const DictionaryFeatureProvider inputs({ { "x", FeatureValue::withMultiArray(x) } });
    HostRequest request;
    request.method = "forward";
    request.threads = 1;
    request.tileThreads = 1;
    request.inputs = { ArrayHeader { "x", DataType::float32, { floats } } };
    const auto predictHere = [&] {
        benchmark::DoNotOptimize(module->predict(
            request, [&](void* destination, std::size_t bytes) { std::memcpy(destination, x.dataPointer(), bytes); }));
    };
    const auto predictThere = [&] { benchmark::DoNotOptimize(model->prediction(inputs)); };
    std::optional<BusyLoops> loops;
    if (state.range(1) != 0) {
        loops.emplace(allowedCpus());
        std::this_thread::sleep_for(kLoopsSettle);
    }
    predictHere();
    predictThere();
    double there = 0;
    double here = 0;
    for (auto _ : state) {
        there += secondsOf(predictThere);
        here += secondsOf(predictHere);
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double crossing = (there - here) / iterations;
    state.counters["process_us"] = there * 1e6 / iterations;
    state.counters["in_process_us"] = here * 1e6 / iterations;
    state.counters["crossing_us"] = crossing * 1e6;
    state.counters["crossing_mb_per_s"] = 2.0 * static_cast<double>(floats) * 4 / 1e6 / std::max(crossing, 1e-9);
    state.counters["busy_loops"] = state.range(1) != 0 ? allowedCpus() : 0;
}

void loadAcrossTheProcess(benchmark::State& state)
{
    const ScratchDirectory scratch;
    const auto folder = scratch.path() / "Scale.mlmodelc";
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] * 2.0}
)");
    ComputeThreads::configure(ModelRuntime::threadCount());
    // The server started, the file read once.
    benchmark::DoNotOptimize(Model::load(folder));
    benchmark::DoNotOptimize(LoadedModule::load(folder / "model.pt"));
    double there = 0;
    double here = 0;
    for (auto _ : state) {
        there += secondsOf([&] { benchmark::DoNotOptimize(Model::load(folder)); });
        here += secondsOf([&] { benchmark::DoNotOptimize(LoadedModule::load(folder / "model.pt")); });
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["process_ms"] = there * 1e3 / iterations;
    state.counters["in_process_ms"] = here * 1e3 / iterations;
    state.counters["process_start_ms"] = (there - here) * 1e3 / iterations;
}

} // namespace

BENCHMARK(loadAcrossTheProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(predictAcrossTheProcess)
    ->ArgsProduct({ { 256, 65536, 1 << 20, 1 << 24 }, { 0, 1 } })
    ->ArgNames({ "floats", "busy" })
    // The largest row's first predictions fault in their memory: one
    // iteration would time that alone.
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
