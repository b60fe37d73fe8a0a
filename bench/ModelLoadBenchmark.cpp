// What loading the converted Parakeet-size set costs (the set
// bench/write-converted-parakeet-set.py writes through scripts/convert-models,
// fp32 and int8, in the build folder's bench-models), quiet and under as many
// busy loops as this process may use CPUs (started a second before the first
// iteration):
//  - the load of archives admitted before (ModelAdmission), as every load
//    after a model's first: its four models with Model::load, admitted to a
//    store of the benchmark's own before the first timed load;
//  - the first load of archives not seen before: the same four with an empty
//    store of admitted archives, each tried in a process of its own first
//    (forked from the trial server, already running); and what starting
//    that server adds, once per process that tries archives: the first trial
//    of the set's smallest model by a server of its own less its second;
//  - what the checks read in front of libtorch cost within a load: the
//    pickles' (TorchScriptPickle, on "data.pkl" and "constants.pkl") and the
//    code files' (TorchScriptSource), run alone on the same files (read out of
//    the archives beforehand), beside the admitted load on the same state of
//    the machine. They leave out mapping the archive and finding its
//    records, which the loader does with or without them.
// It reports the times, the first load's extra cost over an admitted one, and
// each check's share of the admitted load.
//
// Without the set the benchmark is skipped with the command that writes it.

#include "BusyLoops.h"
#include "Platform/Environment.h"
#include "Platform/ml/MappedArchive.h"
#include "Platform/ml/MappedModule.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelAdmission.h"
#include "Platform/ml/ModelTrials.h"
#include "Platform/ml/TorchScriptPickle.h"
#include "Platform/ml/TorchScriptSource.h"
#include "Platform/ml/testing/ArchiveCode.h"
#include "Platform/testing/BuildFolderPath.h"
#include "Platform/testing/ScratchDirectory.h"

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

// What starting a trial server adds to the first trial: the first trial of
// `model` by a server of its own less its second.
double trialServerStartSeconds(const fs::path& model)
{
    Platform::ml::ModelTrials trials(buildFolderPath("Platform/corvale-model-trial"));
    const fs::path file = model / "model.pt";
    const Platform::ml::MappedModule archive(file);
    const auto limits = Platform::ml::ModelAdmission::limitsFor(archive.fileBytes(), archive.tensorBytes());
    const auto first = Clock::now();
    trials.run(file, limits);
    const double firstSeconds = secondsSince(first);
    const auto second = Clock::now();
    trials.run(file, limits);
    return firstSeconds - secondsSince(second);
}

// Seconds to load every model, with an empty store of admitted archives
// when `firstTime` (else with the store of the benchmark's own that holds
// them).
double loadSeconds(const std::vector<fs::path>& models, bool firstTime)
{
    std::optional<ScratchDirectory> cache;
    std::optional<Platform::Environment::ScopedOverride> emptyStore;
    if (firstTime) {
        cache.emplace();
        emptyStore.emplace("XDG_CACHE_HOME", cache->path().string());
    }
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
    const double serverStartSeconds = trialServerStartSeconds(*smallest);
    // A store of the benchmark's own, which the set is admitted to before
    // the first admitted load is timed: the user's own is never read.
    const ScratchDirectory admittedStore;
    const Platform::Environment::ScopedOverride storeHome("XDG_CACHE_HOME", admittedStore.path().string());
    loadSeconds(models, false);
    double admittedSeconds = 0;
    double firstSeconds = 0;
    double checkSeconds = 0;
    double codeCheckSeconds = 0;
    for (auto _ : state) {
        firstSeconds += loadSeconds(models, true);
        admittedSeconds += loadSeconds(models, false);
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
    state.counters["load_ms"] = admittedSeconds * 1000 / iterations;
    state.counters["first_load_ms"] = firstSeconds * 1000 / iterations;
    state.counters["first_load_extra_ms"] = (firstSeconds - admittedSeconds) * 1000 / iterations;
    state.counters["trial_server_start_ms"] = serverStartSeconds * 1000;
    state.counters["check_ms"] = checkSeconds * 1000 / iterations;
    state.counters["check_share_of_load"] = checkSeconds / admittedSeconds;
    state.counters["pickle_kb"] = static_cast<double>(pickleBytes) / 1024;
    state.counters["code_check_ms"] = codeCheckSeconds * 1000 / iterations;
    state.counters["code_check_share_of_load"] = codeCheckSeconds / admittedSeconds;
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
