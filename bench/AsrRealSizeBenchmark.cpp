// The recogniser at the size the application ships for: a random-weight
// transducer set of Parakeet's shape (609 M-parameter FastConformer encoder,
// two-layer LSTM decoder, 8198-way joint) written by
// bench/write-parakeet-size-models.py, loaded through AsrModels::load, and
// audio through AsrManager::transcribe.
//
// Each row runs in a child process of its own, pinned to the first 1, 2, 4
// or 8 CPUs this one may use, with the runtime's own thread policy, for the
// fp32 set and its dynamically quantised int8 copy (oneDNN). A row reports:
//  - the load, and each of the first three 5 s clips after it, as a user's
//    first transcriptions after start-up wait for them;
//  - the real-time factor of 60 s of audio once warm (audio seconds per
//    second), with the OpenMP threads the runtime chose (matrix products
//    share their tiles among all the row's cores);
//  - the same 60 s with as many busy loops on the same CPUs as the row has
//    (a desktop in a video call; they start a second before it), with the
//    threads the runtime chose then;
//  - the peak resident memory and the share of the quiet run spent in the
//    decoder and joint models (the decode loop).
//
// Beside them, the encoder alone on four 15 s windows of mel features, ours
// against ONNX Runtime (the converter tests' oracle, which
// scripts/fetch-model-sources installs in the build folder) on the ONNX
// encoder the set was converted from, with the same number of threads on the
// same CPUs, quiet and under as many busy loops, as a ratio. Only the set
// bench/write-converted-parakeet-set.py writes has that ONNX file beside it;
// for another set, or without the oracle, the row says so.
//
// And the first load and first call of a fresh process, quiet and under as
// many busy loops as the row has CPUs (started before the load): ours loads
// the encoder alone and runs one 15 s window twice (its mel features come
// from the preprocessor, loaded and run after the timed load, so the pools
// the first window uses have started; the first window then measures what a
// model's first call adds), ONNX Runtime creates its session on the ONNX
// encoder and runs the same window twice. Resident memory after the first
// call is split into anonymous memory and file pages (mapped weights, which
// the system may drop and read again).
//
// Without the models every benchmark is skipped with the commands that write
// them. Options besides Google Benchmark's: --models=DIR (default: the
// build folder's bench-models), holding fp32/ and int8/ copies of either set.

#include "BusyLoops.h"
#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/asr/AsrModels.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelRuntime.h"
#include "RealSizeRows.h"
#include "Platform/testing/BuildFolderPath.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Platform::ml::ModelRuntime;
using RealSizeRows::Clock;
using RealSizeRows::secondsSince;
using RealSizeRows::TimedModel;

constexpr int kSampleRate = 16000;
constexpr int kAudioSeconds = 60;
constexpr int kClipSeconds = 5;
constexpr int kFirstCalls = 3;
constexpr int kWindowSamples = 240000;
constexpr int kEncoderWindows = kAudioSeconds * kSampleRate / kWindowSamples;
constexpr const char* kChildFlag = "--realsize-child";
// The child variants that time the encoder beside ONNX Runtime: with the
// row's thread count fixed, and under busy loops with the runtime's own
// thread policy.
constexpr const char* kEncoderVariant = "encoder";
constexpr const char* kEncoderPolicyVariant = "encoder-policy";
// The child variants that time a fresh process's first load and first call,
// quiet and under busy loops.
constexpr const char* kFirstCallVariant = "first-call";
constexpr const char* kFirstCallLoadedVariant = "first-call-loaded";
const std::vector<int> kCoreCounts = { 1, 2, 4, 8 };
// The busy loops run this long before a loaded run starts: the video call
// was there before the transcription.
constexpr auto kLoadSettles = std::chrono::seconds(1);
const std::vector<int> kEncoderThreads = { 1, 2, 4 };

fs::path modelsRoot = buildFolderPath("bench-models");

struct SetKind {
    const char* folder;
    Murmuro::AsrModelVersion version;
    const char* writtenBy;
};
const SetKind kSets[] = {
    { "parakeet-tdt-0.6b-v3-coreml", Murmuro::AsrModelVersion::v3, "bench/write-parakeet-size-models.py" },
    { "parakeet-tdt-0.6b-v2-coreml", Murmuro::AsrModelVersion::v2,
        "bench/write-converted-parakeet-set.py (through scripts/convert-models)" },
};

// The set under --models: the writer's, or else the converted one.
const SetKind& setKind()
{
    for (const SetKind& kind : kSets) {
        if (fs::exists(modelsRoot / "fp32" / kind.folder)) {
            return kind;
        }
    }
    return kSets[0];
}

fs::path setFolder(const std::string& variant)
{
    return modelsRoot / variant / setKind().folder;
}

fs::path temporaryFile(const std::string& name)
{
    return fs::temp_directory_path() / ("corvale-realsize-" + name);
}

fs::path encoderDump(const std::string& variant)
{
    return temporaryFile("encoder-" + variant + ".f32");
}

// Noise whose loudness moves like syllables, with pauses between phrases: the
// kind of signal the writer calibrated the token rate on.
std::vector<float> speechLikeAudio(int samples)
{
    std::mt19937 generator(37);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> audio(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double time = static_cast<double>(i) / kSampleRate;
        const double syllables = 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * time);
        const double phrases = std::sin(2 * M_PI * 0.25 * time) > -0.6 ? 1.0 : 0.0;
        audio[static_cast<std::size_t>(i)] = static_cast<float>(0.1 * noise(generator) * syllables * phrases);
    }
    return audio;
}

std::vector<float> slice(const std::vector<float>& audio, int firstSecond, int seconds)
{
    const auto begin = audio.begin() + static_cast<std::ptrdiff_t>(firstSecond) * kSampleRate;
    return { begin, begin + static_cast<std::ptrdiff_t>(seconds) * kSampleRate };
}

// The preprocessor's mel features of one window of `audio` from `first`.
std::shared_ptr<Platform::ml::FeatureProvider> melFeatures(
    const Murmuro::AsrModels& models, const std::vector<float>& audio, std::size_t first)
{
    using namespace Platform::ml;
    MultiArray signal({ 1, kWindowSamples }, DataType::float32);
    std::copy_n(
        audio.begin() + static_cast<std::ptrdiff_t>(first), kWindowSamples, static_cast<float*>(signal.dataPointer()));
    MultiArray length({ 1 }, DataType::int32);
    length.setValue(0, kWindowSamples);
    const DictionaryFeatureProvider input({ { "audio_signal", FeatureValue::withMultiArray(signal) },
        { "audio_length", FeatureValue::withMultiArray(length) } });
    return models.preprocessor->prediction(input);
}

// The encoder's output for the first window, for the int8-to-fp32 comparison.
void dumpFirstEncoderWindow(const Murmuro::AsrModels& models, const std::vector<float>& audio, const fs::path& file)
{
    const auto features = melFeatures(models, audio, 0);
    const auto encoded = models.encoder->prediction(*features)->featureValue("encoder")->multiArrayValue();
    std::vector<float> values;
    for (std::int64_t i = 0; i < encoded.count(); ++i) {
        values.push_back(static_cast<float>(encoded.value(i)));
    }
    RealSizeRows::writeFloats(file, values);
}

int cpusInUse()
{
    return static_cast<int>(RealSizeRows::allowedCpus().size());
}

// One transcription row, in this process: prints "result key=value ..." for
// the parent.
int runTranscriptionChild(const std::string& variant)
{
    const auto loadStart = Clock::now();
    Murmuro::AsrModels models = Murmuro::AsrModels::load(setFolder(variant), std::nullopt, setKind().version);
    const double loadSeconds = secondsSince(loadStart);
    double decodeSeconds = 0;
    models.decoder = std::make_shared<TimedModel>(models.decoder, decodeSeconds);
    models.joint = std::make_shared<TimedModel>(models.joint, decodeSeconds);
    Murmuro::AsrManager manager;
    manager.initialize(models);
    const std::vector<float> audio = speechLikeAudio(kAudioSeconds * kSampleRate);
    const auto timed = [&](const std::vector<float>& samples) {
        const auto start = Clock::now();
        Murmuro::ASRResult result = manager.transcribe(samples, Murmuro::AudioSource::system);
        return std::make_pair(secondsSince(start), std::move(result));
    };
    std::cout << "result load=" << loadSeconds;
    for (int call = 0; call < kFirstCalls; ++call) {
        std::cout << " first" << call << "=" << timed(slice(audio, call * kClipSeconds, kClipSeconds)).first;
    }
    decodeSeconds = 0;
    const auto [seconds, result] = timed(audio);
    const double quietDecodeSeconds = decodeSeconds;
    const int quietThreads = ModelRuntime::predictionThreads();
    double loadedSeconds = 0;
    int loadedThreads = 0;
    {
        const BusyLoops loops(cpusInUse());
        std::this_thread::sleep_for(kLoadSettles);
        loadedSeconds = timed(audio).first;
        loadedThreads = ModelRuntime::predictionThreads();
    }
    dumpFirstEncoderWindow(models, audio, encoderDump(variant));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const std::size_t tokens = result.tokenTimings ? result.tokenTimings->size() : 0;
    std::cout << " seconds=" << seconds << " threads=" << quietThreads << " loaded=" << loadedSeconds
              << " loaded_threads=" << loadedThreads << " rss_mb=" << usage.ru_maxrss / 1024.0
              << " decode=" << quietDecodeSeconds << " tokens=" << tokens
              << " text_hash=" << std::hash<std::string>()(result.text) << std::endl;
    return 0;
}

// --- the encoder beside ONNX Runtime ---

using Windows = std::vector<std::shared_ptr<Platform::ml::FeatureProvider>>;

fs::path onnxEncoder()
{
    return modelsRoot / "export" / "encoder.onnx";
}

// ONNX Runtime for Node, where scripts/fetch-model-sources put it in this
// build folder.
fs::path onnxRuntimeModules()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "model-sources" / "oracle" / "node_modules";
}

fs::path onnxRuntimeRunner()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "onnx-runtime-encoder.js";
}

// Why ONNX Runtime cannot run beside this set, or none when it can.
std::optional<std::string> onnxRuntimeAbsence()
{
    if (!fs::exists(onnxEncoder())) {
        return "no ONNX encoder beside this set (bench/write-converted-parakeet-set.py writes one)";
    }
    if (!fs::is_directory(onnxRuntimeModules() / "onnxruntime-node")) {
        return "ONNX Runtime is not in this build folder (scripts/fetch-model-sources)";
    }
    if (std::system("command -v node > /dev/null 2>&1") != 0) {
        return "no node command";
    }
    return std::nullopt;
}

// The windows as the runner reads them: a frame count, then 128 x frames floats.
void writeWindows(const Windows& windows, const fs::path& file)
{
    std::ofstream out(file, std::ios::binary);
    for (const auto& window : windows) {
        const auto mel = window->featureValue("mel")->multiArrayValue();
        const auto frames = static_cast<std::uint32_t>(mel.shape().back());
        out.write(reinterpret_cast<const char*>(&frames), sizeof frames);
        for (std::int64_t i = 0; i < mel.count(); ++i) {
            const auto value = static_cast<float>(mel.value(i));
            out.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
}

// What ONNX Runtime printed for the windows in `file` (seconds, load,
// first), or none.
std::optional<std::map<std::string, std::string>> onnxRuntimeFields(const fs::path& file, int threads)
{
    const std::string output
        = RealSizeRows::commandOutput("node '" + onnxRuntimeRunner().string() + "' '" + onnxRuntimeModules().string()
            + "' '" + onnxEncoder().string() + "' '" + file.string() + "' " + std::to_string(threads));
    auto fields = RealSizeRows::resultFields(output);
    if (!fields) {
        std::cerr << "ONNX Runtime failed: " << output << std::endl;
    }
    return fields;
}

// Seconds ONNX Runtime took for the windows in `file`, or none.
std::optional<double> onnxRuntimeSeconds(const fs::path& file, int threads)
{
    const auto fields = onnxRuntimeFields(file, threads);
    return fields ? std::optional(std::stod(fields->at("seconds"))) : std::nullopt;
}

// The encoder's input for each 15 s window of the benchmark's audio.
Windows encoderWindows(const Murmuro::AsrModels& models)
{
    const std::vector<float> audio = speechLikeAudio(kAudioSeconds * kSampleRate);
    Windows windows;
    for (int i = 0; i < kEncoderWindows; ++i) {
        windows.push_back(melFeatures(models, audio, static_cast<std::size_t>(i) * kWindowSamples));
    }
    return windows;
}

// One untimed call, then the seconds of one call per window.
double encoderSeconds(const Murmuro::AsrModels& models, const Windows& windows)
{
    models.encoder->prediction(*windows.front());
    const auto start = Clock::now();
    for (const auto& window : windows) {
        models.encoder->prediction(*window);
    }
    return secondsSince(start);
}

int runEncoderChild()
{
    const int threads = ModelRuntime::threadCount();
    const Murmuro::AsrModels models = Murmuro::AsrModels::load(setFolder("fp32"), std::nullopt, setKind().version);
    const Windows windows = encoderWindows(models);
    const auto ours = [&] { return encoderSeconds(models, windows); };
    const fs::path file = temporaryFile("mel-windows.bin");
    writeWindows(windows, file);
    const auto absence = onnxRuntimeAbsence();
    const auto theirs
        = [&]() -> std::optional<double> { return absence ? std::nullopt : onnxRuntimeSeconds(file, threads); };
    // Alternating, so a change in the machine's load falls on both.
    const double oursQuiet = ours();
    const auto theirsQuiet = theirs();
    double oursLoaded = 0;
    std::optional<double> theirsLoaded;
    {
        const BusyLoops loops(cpusInUse());
        oursLoaded = ours();
        theirsLoaded = theirs();
    }
    fs::remove(file);
    std::cout << "result ours=" << oursQuiet << " ours_loaded=" << oursLoaded;
    if (theirsQuiet && theirsLoaded) {
        std::cout << " theirs=" << *theirsQuiet << " theirs_loaded=" << *theirsLoaded;
    }
    std::cout << std::endl;
    return 0;
}

// The encoder under busy loops with the runtime's thread policy: it may
// take fewer threads than the row has CPUs.
int runEncoderPolicyChild()
{
    const Murmuro::AsrModels models = Murmuro::AsrModels::load(setFolder("fp32"), std::nullopt, setKind().version);
    const Windows windows = encoderWindows(models);
    const BusyLoops loops(cpusInUse());
    std::this_thread::sleep_for(kLoadSettles);
    std::cout << "result ours_policy_loaded=" << encoderSeconds(models, windows)
              << " policy_threads=" << ModelRuntime::predictionThreads() << std::endl;
    return 0;
}

// Resident memory now: anonymous and file-backed, in MB.
std::pair<double, double> residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    double anonymous = NAN;
    double file = NAN;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        double kilobytes = 0;
        fields >> key >> kilobytes;
        if (key == "RssAnon:") {
            anonymous = kilobytes / 1024;
        } else if (key == "RssFile:") {
            file = kilobytes / 1024;
        }
    }
    return { anonymous, file };
}

// A fresh process's encoder load and first two calls on one window, then
// ONNX Runtime's session and first two runs on the same window; under busy
// loops started before the load when `loaded`.
int runFirstCallChild(bool loaded)
{
    std::optional<BusyLoops> loops;
    if (loaded) {
        loops.emplace(cpusInUse());
        std::this_thread::sleep_for(kLoadSettles);
    }
    const auto loadStart = Clock::now();
    const auto encoder = Platform::ml::Model::load(setFolder("fp32") / "Encoder.mlmodelc");
    const double loadSeconds = secondsSince(loadStart);
    const auto preprocessor = Platform::ml::Model::load(setFolder("fp32") / "Preprocessor.mlmodelc");
    Murmuro::AsrModels models;
    models.preprocessor = preprocessor;
    const std::vector<float> audio = speechLikeAudio(kWindowSamples);
    const Windows windows = { melFeatures(models, audio, 0) };
    // Wall seconds, with the process's CPU seconds and page faults in the call.
    struct Call {
        double seconds;
        double cpuSeconds;
        long faults;
    };
    const auto usage = [] {
        rusage now {};
        getrusage(RUSAGE_SELF, &now);
        const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec * 1e-6; };
        return std::make_pair(seconds(now.ru_utime) + seconds(now.ru_stime), now.ru_minflt + now.ru_majflt);
    };
    const auto timedCall = [&] {
        const auto [cpuBefore, faultsBefore] = usage();
        const auto start = Clock::now();
        encoder->prediction(*windows.front());
        const double seconds = secondsSince(start);
        const auto [cpuAfter, faultsAfter] = usage();
        return Call { seconds, cpuAfter - cpuBefore, faultsAfter - faultsBefore };
    };
    const Call first = timedCall();
    const Call second = timedCall();
    const auto [anonymous, file] = residentMegabytes();
    std::cout << "result load=" << loadSeconds << " first=" << first.seconds << " second=" << second.seconds
              << " first_cpu=" << first.cpuSeconds << " second_cpu=" << second.cpuSeconds
              << " first_faults=" << first.faults << " second_faults=" << second.faults << " rss_anon_mb=" << anonymous
              << " rss_file_mb=" << file;
    if (!onnxRuntimeAbsence()) {
        const fs::path features = temporaryFile("first-call-window.bin");
        writeWindows(windows, features);
        if (const auto theirs = onnxRuntimeFields(features, ModelRuntime::threadCount())) {
            std::cout << " theirs_load=" << theirs->at("load") << " theirs_first=" << theirs->at("first")
                      << " theirs_second=" << theirs->at("seconds");
        }
        fs::remove(features);
    }
    std::cout << std::endl;
    return 0;
}

int runChild(const std::string& variant)
{
    if (variant == kFirstCallVariant || variant == kFirstCallLoadedVariant) {
        return runFirstCallChild(variant == kFirstCallLoadedVariant);
    }
    if (variant == kEncoderVariant) {
        return runEncoderChild();
    }
    return variant == kEncoderPolicyVariant ? runEncoderPolicyChild() : runTranscriptionChild(variant);
}

// --- the rows ---

struct Row {
    std::map<std::string, std::string> fields;

    double number(const std::string& name) const
    {
        const auto it = fields.find(name);
        return it == fields.end() ? NAN : std::stod(it->second);
    }
};

std::map<std::pair<std::string, int>, Row> rows;

bool modelsPresent(benchmark::State& state, const std::string& variant)
{
    if (fs::exists(setFolder(variant) / "Encoder.mlmodelc" / "model.pt")) {
        return true;
    }
    state.SkipWithError(("no real-size models at " + modelsRoot.string()
        + ": write them with bench/write-parakeet-size-models.py " + modelsRoot.string()
        + " (or the converted set with bench/write-converted-parakeet-set.py DIR and pass --models=DIR)")
                            .c_str());
    return false;
}

// Runs one child row on `cores` CPUs; the figures go to `rows`.
std::optional<Row> runRow(
    benchmark::State& state, const std::string& variant, int cores, const std::string& environment)
{
    const auto output = RealSizeRows::runPinnedChild(
        cores, environment, std::string(kChildFlag) + "=" + variant + " --models='" + modelsRoot.string() + "'");
    if (!output) {
        state.SkipWithError(("this process may use fewer than " + std::to_string(cores) + " CPUs").c_str());
        return std::nullopt;
    }
    auto fields = RealSizeRows::resultFields(*output);
    if (!fields) {
        state.SkipWithError(("the run failed: " + *output).c_str());
        return std::nullopt;
    }
    return Row { *fields };
}

void transcriptionRow(benchmark::State& state, const std::string& variant, int cores)
{
    if (!modelsPresent(state, variant)) {
        return;
    }
    for (auto _ : state) {
        const auto row = runRow(state, variant, cores, "");
        if (!row) {
            return;
        }
        rows[{ variant, cores }] = *row;
        state.SetIterationTime(row->number("seconds"));
        state.counters["x_real_time"] = kAudioSeconds / row->number("seconds");
        state.counters["x_real_time_loaded"] = kAudioSeconds / row->number("loaded");
        state.counters["load_s"] = row->number("load");
        state.counters["first_clip_s"] = row->number("first0");
        state.counters["peak_rss_mb"] = row->number("rss_mb");
    }
}

void encoderRow(benchmark::State& state, int threads)
{
    if (!modelsPresent(state, "fp32")) {
        return;
    }
    for (auto _ : state) {
        auto row = runRow(state, kEncoderVariant, threads, "CORVALE_ML_THREADS=" + std::to_string(threads));
        const auto policy = row ? runRow(state, kEncoderPolicyVariant, threads, "") : std::nullopt;
        if (!row || !policy) {
            return;
        }
        row->fields.insert(policy->fields.begin(), policy->fields.end());
        rows[{ kEncoderVariant, threads }] = *row;
        state.SetIterationTime(row->number("ours"));
        state.counters["ours_s"] = row->number("ours");
        state.counters["onnx_runtime_s"] = row->number("theirs");
    }
}

void firstCallRow(benchmark::State& state, int cores)
{
    if (!modelsPresent(state, "fp32")) {
        return;
    }
    for (auto _ : state) {
        const auto quiet = runRow(state, kFirstCallVariant, cores, "");
        const auto loaded = quiet ? runRow(state, kFirstCallLoadedVariant, cores, "") : std::nullopt;
        if (!quiet || !loaded) {
            return;
        }
        Row row = *quiet;
        for (const auto& [name, value] : loaded->fields) {
            row.fields["loaded_" + name] = value;
        }
        rows[{ kFirstCallVariant, cores }] = row;
        state.SetIterationTime(row.number("load") + row.number("first"));
        state.counters["load_s"] = row.number("load");
        state.counters["first_s"] = row.number("first");
    }
}

void registerRows()
{
    for (const std::string& variant : RealSizeRows::variants) {
        for (const int cores : kCoreCounts) {
            benchmark::RegisterBenchmark(("AsrRealSize/" + variant + "/cores:" + std::to_string(cores)).c_str(),
                [variant, cores](benchmark::State& state) { transcriptionRow(state, variant, cores); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    for (const int cores : kCoreCounts) {
        benchmark::RegisterBenchmark(("AsrFirstCallBesideOnnxRuntime/fp32/cores:" + std::to_string(cores)).c_str(),
            [cores](benchmark::State& state) { firstCallRow(state, cores); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    for (const int threads : kEncoderThreads) {
        benchmark::RegisterBenchmark(("AsrEncoderBesideOnnxRuntime/fp32/threads:" + std::to_string(threads)).c_str(),
            [threads](benchmark::State& state) { encoderRow(state, threads); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

// --- the tables ---

// ||int8 - fp32|| / ||fp32|| over the first window's encoder output.
std::optional<double> relativeEncoderDifference()
{
    return RealSizeRows::relativeDifference(
        RealSizeRows::readFloats(encoderDump("fp32")), RealSizeRows::readFloats(encoderDump("int8")));
}

void printTranscriptionTable()
{
    std::printf("\nReal-size transducer through AsrModels::load and AsrManager::transcribe, on the first N CPUs\n"
                "Set: %s, written by %s\n",
        setFolder("fp32").string().c_str(), setKind().writtenBy);
    // The transcript's hash tells runs of one set apart that should agree.
    std::printf("%-5s %-7s %7s %22s %11s %16s %14s %9s %8s %7s  %s\n", "cores", "weights", "load s",
        "first three 5 s clips", "60 s quiet", "60 s, busy loops", "peak RSS (MB)", "decode", "tokens", "",
        "transcript");
    for (const std::string& variant : RealSizeRows::variants) {
        for (const int cores : kCoreCounts) {
            const auto it = rows.find({ variant, cores });
            if (it == rows.end()) {
                continue;
            }
            const Row& row = it->second;
            std::printf(
                "%-5d %-7s %7.2f %6.2f %6.2f %6.2f s %6.1fx (%dt) %8.1fx (%dt) %14.0f %8.1f%% %8.0f %7s  %.8s\n", cores,
                variant.c_str(), row.number("load"), row.number("first0"), row.number("first1"), row.number("first2"),
                kAudioSeconds / row.number("seconds"), static_cast<int>(row.number("threads")),
                kAudioSeconds / row.number("loaded"), static_cast<int>(row.number("loaded_threads")),
                row.number("rss_mb"), 100 * row.number("decode") / row.number("seconds"), row.number("tokens"), "",
                row.fields.at("text_hash").c_str());
        }
    }
    std::printf("(x real time: audio seconds per second; (Nt): the OpenMP threads the runtime chose, while matrix "
                "products share their tiles among all the row's cores; busy loops: one per CPU of the row, on the same "
                "CPUs)\n");
    if (const auto difference = relativeEncoderDifference()) {
        std::printf("int8 vs fp32: relative difference of the first window's encoder output %.4f\n", *difference);
    }
}

void printEncoderTable()
{
    std::printf("\nThe fp32 encoder alone, %d windows of 15 s of mel features, beside ONNX Runtime on %s\n",
        kEncoderWindows, onnxEncoder().string().c_str());
    if (const auto absence = onnxRuntimeAbsence()) {
        std::printf("ONNX Runtime: %s\n", absence->c_str());
    }
    std::printf("%-8s %10s %13s %7s %17s %20s %7s %20s %7s\n", "threads", "ours (s)", "ONNX Runtime", "ratio",
        "ours, busy loops", "ONNX Runtime, loaded", "ratio", "ours, thread policy", "ratio");
    for (const int threads : kEncoderThreads) {
        const auto it = rows.find({ kEncoderVariant, threads });
        if (it == rows.end()) {
            continue;
        }
        const Row& row = it->second;
        std::printf("%-8d %10.2f %13.2f %7.2f %17.2f %20.2f %7.2f %14.2f (%dt) %7.2f\n", threads, row.number("ours"),
            row.number("theirs"), row.number("ours") / row.number("theirs"), row.number("ours_loaded"),
            row.number("theirs_loaded"), row.number("ours_loaded") / row.number("theirs_loaded"),
            row.number("ours_policy_loaded"), static_cast<int>(row.number("policy_threads")),
            row.number("ours_policy_loaded") / row.number("theirs_loaded"));
    }
    std::printf("(the same threads on the same CPUs, but the thread policy's column: the OpenMP threads the runtime "
                "chose under the busy loops, matrix products' tiles on all the row's cores; busy loops: one per CPU of "
                "the row, on the same CPUs)\n");
}

void printFirstCallTable()
{
    std::printf("\nA fresh process: the fp32 encoder's load and its first and second call on one 15 s window, beside "
                "ONNX Runtime's session and runs on %s\n",
        onnxEncoder().string().c_str());
    if (const auto absence = onnxRuntimeAbsence()) {
        std::printf("ONNX Runtime: %s\n", absence->c_str());
    }
    std::printf("%-5s %-10s %8s %8s %8s %11s %11s %11s %11s %10s %10s\n", "cores", "", "load s", "first s", "second s",
        "ORT load s", "ORT first s", "ORT second", "load+first", "anon MB", "file MB");
    for (const int cores : kCoreCounts) {
        const auto it = rows.find({ kFirstCallVariant, cores });
        if (it == rows.end()) {
            continue;
        }
        for (const std::string prefix : { "", "loaded_" }) {
            const Row& row = it->second;
            const auto n = [&](const char* name) { return row.number(prefix + name); };
            std::printf("%-5d %-10s %8.2f %8.2f %8.2f %11.2f %11.2f %11.2f %11.2f %10.0f %10.0f\n", cores,
                prefix.empty() ? "quiet" : "busy loops", n("load"), n("first"), n("second"), n("theirs_load"),
                n("theirs_first"), n("theirs_second"),
                (n("load") + n("first")) / (n("theirs_load") + n("theirs_first")), n("rss_anon_mb"), n("rss_file_mb"));
        }
    }
    std::printf("(load+first: ours / ONNX Runtime's; the same CPUs and thread count; busy loops: one per CPU of the "
                "row, started before the load; ONNX Runtime with our thread count; resident memory after our first "
                "call: anonymous, and file pages)\n");
}

void printTables()
{
    if (rows.empty()) {
        return;
    }
    printTranscriptionTable();
    printFirstCallTable();
    printEncoderTable();
    std::printf("Anchors (60 s): ONNX Runtime whole transcription 8.9x under four busy loops on four cores; "
                "parakeet.cpp 32-35x and ONNX Runtime 53x on 8 threads; ONNX fp32 10.5x on a laptop i7-7700HQ\n");
    RealSizeRows::printMachine();
}

} // namespace

int main(int argc, char** argv)
{
    return RealSizeRows::runBenchmark(argc, argv, kChildFlag, modelsRoot, registerRows, runChild, printTables);
}
