// What loading the converted Parakeet-size set costs (the set
// bench/write-converted-parakeet-set.py writes through scripts/convert-models,
// fp32 and int8, in the build folder's bench-models), quiet and under as many
// busy loops as this process may use CPUs (started a second before the first
// iteration):
//  - the load of its four models with Model::load, each in a process of its
//    own (forked from the model server, already running), as every load is;
//    and what starting that server adds, once per program: the first load of
//    the set's smallest model by a server of its own less its second;
//  - what the checks read in front of libtorch cost within a load: the
//    pickles' (TorchScriptPickle, on "data.pkl" and "constants.pkl") and the
//    code files' (TorchScriptSource), run alone on the same files (read out of
//    the archives beforehand), beside the load on the same state of the
//    machine. They leave out mapping the archive and finding its records,
//    which the loader does with or without them.
// It reports the times and each check's share of the load.
//
// Without the set the benchmark is skipped with the command that writes it.

#include "BusyLoops.h"
#include "Platform/ml/HostedModel.h"
#include "Platform/ml/host/MappedArchive.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelServerConnection.h"
#include "Platform/ml/host/TorchScriptPickle.h"
#include "Platform/ml/host/TorchScriptSource.h"
#include "Platform/ml/testing/ArchiveCode.h"
#include "Platform/testing/BuildFolderPath.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Platform::ml::MappedArchive;

const char* const kVariants[] = { "fp32", "int8" };
constexpr const char* kSetFolder = "parakeet-tdt-0.6b-v2-coreml";
constexpr auto kLoopsSettle = std::chrono::seconds(1);

fs::path setFolder(int variant)
{
    return buildFolderPath("bench-models") / kVariants[variant] / kSetFolder;
}

std::vector<fs::path> modelFolders(const fs::path& set)
{
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(set)) {
        if (entry.path().extension() == ".mlmodelc") {
            folders.push_back(entry.path());
        }
    }
    return folders;
}

// One pickle of an archive as the loader checks it: its bytes, and the byte
// sizes of its folder's records by key.
struct Pickle {
    std::string_view bytes;
    std::map<std::string, std::uint64_t> records;
};

std::vector<Pickle> picklesOf(const MappedArchive& archive)
{
    const std::string& first = archive.entries().begin()->first;
    const std::string top = first.substr(0, first.find('/') + 1);
    std::vector<Pickle> pickles;
    for (const std::string name : { "constants", "data" }) {
        const auto entry = archive.entry(top + name + ".pkl");
        if (!entry || !entry->stored) {
            continue;
        }
        Pickle pickle { { reinterpret_cast<const char*>(entry->data), entry->size }, {} };
        const std::string folder = top + name + "/";
        for (const auto& [path, record] : archive.entries()) {
            if (path.compare(0, folder.size(), folder) == 0) {
                pickle.records[path.substr(folder.size())] = record.size;
            }
        }
        pickles.push_back(std::move(pickle));
    }
    return pickles;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What starting a model server adds to the first load: the first load of
// `model` by a server of its own less its second.
double serverStartSeconds(const fs::path& model)
{
    Platform::ml::ModelServerConnection server(buildFolderPath("Platform/corvale-model-server"));
    const auto first = Clock::now();
    benchmark::DoNotOptimize(Platform::ml::HostedModel::load(server, model, {}));
    const double firstSeconds = secondsSince(first);
    const auto second = Clock::now();
    benchmark::DoNotOptimize(Platform::ml::HostedModel::load(server, model, {}));
    return firstSeconds - secondsSince(second);
}

// Seconds to load every model.
double loadSeconds(const std::vector<fs::path>& models)
{
    const auto start = Clock::now();
    for (const fs::path& model : models) {
        benchmark::DoNotOptimize(Platform::ml::Model::load(model));
    }
    return secondsSince(start);
}

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Arguments: the variant (0 fp32, 1 int8), and 1 for busy loops.
void loadConvertedParakeetSet(benchmark::State& state)
{
    const fs::path set = setFolder(static_cast<int>(state.range(0)));
    if (!fs::exists(set)) {
        state.SkipWithError(("no converted set at " + set.string() + ": run bench/write-converted-parakeet-set.py "
            + buildFolderPath("bench-models").string())
                                .c_str());
        return;
    }
    const std::vector<fs::path> models = modelFolders(set);
    std::vector<std::shared_ptr<const MappedArchive>> archives;
    std::vector<Pickle> pickles;
    // Each model's code files, which the check reads as one archive's.
    std::vector<std::vector<std::string>> code;
    for (const fs::path& model : models) {
        archives.push_back(MappedArchive::open(model / "model.pt"));
        for (Pickle& pickle : picklesOf(*archives.back())) {
            pickles.push_back(std::move(pickle));
        }
        code.emplace_back();
        for (auto& [name, text] : Platform::ml::ArchiveCode::filesOf(model / "model.pt")) {
            code.back().push_back(std::move(text));
        }
    }
    const auto check = [&](const Pickle& pickle) {
        return Platform::ml::TorchScriptPickle::firstFault(
            pickle.bytes, [&](const std::string& key) -> std::optional<std::uint64_t> {
                const auto record = pickle.records.find(key);
                return record == pickle.records.end() ? std::nullopt : std::optional<std::uint64_t>(record->second);
            });
    };
    std::size_t pickleBytes = 0;
    for (const Pickle& pickle : pickles) {
        if (const auto fault = check(pickle)) {
            state.SkipWithError(("a pickle of the set is refused: " + *fault).c_str());
            return;
        }
        pickleBytes += pickle.bytes.size();
    }
    std::size_t codeBytes = 0;
    for (const auto& files : code) {
        for (const std::string& file : files) {
            if (const auto fault = Platform::ml::TorchScriptSource::firstFault(file)) {
                state.SkipWithError(("a code file of the set is refused: " + *fault).c_str());
                return;
            }
            codeBytes += file.size();
        }
    }
    std::optional<BusyLoops> loops;
    if (state.range(1) != 0) {
        loops.emplace(allowedCpus());
        std::this_thread::sleep_for(kLoopsSettle);
    }
    const auto smallest = std::min_element(models.begin(), models.end(), [](const fs::path& a, const fs::path& b) {
        return fs::file_size(a / "model.pt") < fs::file_size(b / "model.pt");
    });
    const double serverStart = serverStartSeconds(*smallest);
    // The program's own server started, and the files in the page cache.
    loadSeconds(models);
    double loadedSeconds = 0;
    double checkSeconds = 0;
    double codeCheckSeconds = 0;
    for (auto _ : state) {
        loadedSeconds += loadSeconds(models);
        const auto checkStart = Clock::now();
        for (const Pickle& pickle : pickles) {
            benchmark::DoNotOptimize(check(pickle));
        }
        checkSeconds += secondsSince(checkStart);
        const auto codeCheckStart = Clock::now();
        for (const auto& files : code) {
            for (const std::string& file : files) {
                benchmark::DoNotOptimize(Platform::ml::TorchScriptSource::firstFault(file));
            }
        }
        codeCheckSeconds += secondsSince(codeCheckStart);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadedSeconds * 1000 / iterations;
    state.counters["server_start_ms"] = serverStart * 1000;
    state.counters["check_ms"] = checkSeconds * 1000 / iterations;
    state.counters["check_share_of_load"] = checkSeconds / loadedSeconds;
    state.counters["pickle_kb"] = static_cast<double>(pickleBytes) / 1024;
    state.counters["code_check_ms"] = codeCheckSeconds * 1000 / iterations;
    state.counters["code_check_share_of_load"] = codeCheckSeconds / loadedSeconds;
    state.counters["code_kb"] = static_cast<double>(codeBytes) / 1024;
    state.counters["busy_loops"] = state.range(1) != 0 ? allowedCpus() : 0;
}

} // namespace

BENCHMARK(loadConvertedParakeetSet)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "int8", "busy" })
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
