// Kokoro synthesis at the size the application ships for: a random-weight
// 15-second model with Kokoro's shape of work (ALBERT text encoder, prosody
// predictor, durations that set the length of the rest, iSTFTNet decoder;
// about 81 M parameters) written by bench/write-kokoro-size-models.py with
// the vocabulary, lexicon and voice files of the Kokoro folder. The model is
// loaded with Platform::ml::Model::load and handed to KokoroTtsManager as the
// practice-speech worker does; the writer's text (one chunk of about 200
// tokens, about 15 s of speech) goes through KokoroTtsManager's synthesis.
//
// The runtime fixes its thread count once per process, so every row runs in
// a child process of its own with CORVALE_ML_THREADS set: 1, 2, 4 and 8
// threads, for the fp32 model and its dynamically quantised int8 copy
// (oneDNN). Each child has a scratch home whose synthesis cache links to the
// set's Kokoro folder, as the application links its resources. A row reports
// the real-time factor (synthesis time over audio time, after one synthesis
// that warms the runtime up), the peak resident memory, the load time (model
// and manager), the share of the synthesis spent in the model, and the
// kernel time and page faults during the synthesis. The table at the end
// holds every row beside the anchor, the int8 audio's difference from the
// fp32 audio, and says how loaded the machine was.
//
// Without the models every benchmark is skipped with the command that writes
// them. Options besides Google Benchmark's: --models=DIR (default: the
// build folder's bench-models).

#include "RealSizeRows.h"

#include "Murmuro/kokoro/KokoroTtsManager.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Platform/ml/Model.h"
#include "Platform/testing/BuildFolderPath.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using RealSizeRows::Clock;
using RealSizeRows::secondsSince;
using Variant = Murmuro::ModelNames::TTS::Variant;

constexpr double kSampleRate = 24000;
// The published figure for Kokoro 82M on a 4-core CPU.
constexpr double kAnchorRealTimeFactor = 0.64;
constexpr const char* kVoice = "af_heart";
constexpr const char* kChildFlag = "--kokoro-realsize-child";

fs::path modelsRoot = buildFolderPath("bench-models");

fs::path setFolder(const std::string& variant)
{
    return modelsRoot / variant / "kokoro";
}

fs::path modelFolder(const std::string& variant)
{
    return setFolder(variant) / Variant(Variant::fifteenSecond).fileName();
}

fs::path textFile()
{
    return modelsRoot / "kokoro-benchmark-text.txt";
}

fs::path samplesDump(const std::string& variant)
{
    return fs::temp_directory_path() / ("corvale-kokoro-realsize-audio-" + variant + ".f32");
}

// A home whose synthesis cache links to the set's Kokoro folder: files and
// the model as links, the voices as a folder of links (the engine adds to it).
// Removed with the row.
class ScratchHome {
public:
    explicit ScratchHome(const std::string& variant)
        : path_(fs::temp_directory_path() / ("corvale-kokoro-realsize-" + std::to_string(::getpid())))
    {
        const fs::path kokoro = path_ / ".cache" / "murmuro" / "Models" / "kokoro";
        fs::create_directories(kokoro / "voices");
        for (const auto& entry : fs::directory_iterator(setFolder(variant))) {
            if (entry.path().filename() != "voices") {
                fs::create_symlink(entry.path(), kokoro / entry.path().filename());
            }
        }
        for (const auto& voice : fs::directory_iterator(setFolder(variant) / "voices")) {
            fs::create_symlink(voice.path(), kokoro / "voices" / voice.path().filename());
        }
    }
    ~ScratchHome()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Synthesis {
    double seconds = 0;
    std::vector<float> samples;
    long tokens = 0;
    // Kernel time and page faults of the whole process meanwhile: fresh
    // mappings for large tensors and spinning thread pools show up here.
    double systemSeconds = 0;
    long pageFaults = 0;
};

rusage processUsage()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

double systemSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

// The practice-speech worker's call: the 15-second model, speed 1, de-essed.
Synthesis synthesize(Murmuro::KokoroTtsManager& manager, const std::string& text)
{
    const rusage before = processUsage();
    const auto start = Clock::now();
    const auto result = manager.synthesizeDetailed(text, std::string(kVoice), 1.0f, 0, Variant::fifteenSecond, true);
    const double seconds = secondsSince(start);
    const rusage after = processUsage();
    Synthesis synthesis { .seconds = seconds,
        .samples = {},
        .tokens = 0,
        .systemSeconds = systemSeconds(after) - systemSeconds(before),
        .pageFaults = after.ru_minflt - before.ru_minflt };
    for (const auto& chunk : result.chunks) {
        synthesis.samples.insert(synthesis.samples.end(), chunk.samples.begin(), chunk.samples.end());
        synthesis.tokens += chunk.tokenCount;
    }
    return synthesis;
}

// One row, in this process: prints "result key=value ..." for the parent.
int runChild(const std::string& variant)
{
    const ScratchHome home(variant);
    // Set before any thread exists and before the engine first asks for the
    // synthesis cache root.
    setenv("HOME", home.path().c_str(), 1);
    const std::string text = RealSizeRows::firstLine(textFile());
    double modelSeconds = 0;
    const auto loadStart = Clock::now();
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuAndGPU;
    const auto model = std::make_shared<RealSizeRows::TimedModel>(
        Platform::ml::Model::load(modelFolder(variant), configuration), modelSeconds);
    Murmuro::KokoroTtsManager manager(kVoice, 0, std::nullopt, std::make_shared<Murmuro::KokoroModelCache>());
    manager.initialize(Murmuro::TtsModels({ { Variant::fifteenSecond, model } }), std::set<std::string> { kVoice });
    const double loadSeconds = secondsSince(loadStart);
    synthesize(manager, text);
    modelSeconds = 0;
    const Synthesis synthesis = synthesize(manager, text);
    RealSizeRows::writeFloats(samplesDump(variant), synthesis.samples);
    std::cout << "result seconds=" << synthesis.seconds << " audio=" << synthesis.samples.size() / kSampleRate
              << " load=" << loadSeconds << " rss_mb=" << processUsage().ru_maxrss / 1024.0 << " model=" << modelSeconds
              << " tokens=" << synthesis.tokens << " sys=" << synthesis.systemSeconds
              << " faults=" << synthesis.pageFaults << std::endl;
    return 0;
}

struct Row {
    double realTimeFactor = 0;
    double seconds = 0;
    double audioSeconds = 0;
    double loadSeconds = 0;
    double rssMegabytes = 0;
    double modelShare = 0;
    long tokens = 0;
    double systemSeconds = 0;
    long pageFaults = 0;
};

std::map<std::pair<std::string, int>, Row> rows;

std::optional<Row> parseResult(const std::string& output)
{
    auto values = RealSizeRows::resultFields(output);
    if (!values) {
        return std::nullopt;
    }
    Row row;
    row.seconds = std::stod((*values)["seconds"]);
    row.audioSeconds = std::stod((*values)["audio"]);
    row.realTimeFactor = row.audioSeconds > 0 ? row.seconds / row.audioSeconds : INFINITY;
    row.loadSeconds = std::stod((*values)["load"]);
    row.rssMegabytes = std::stod((*values)["rss_mb"]);
    row.modelShare = std::stod((*values)["model"]) / row.seconds;
    row.tokens = std::stol((*values)["tokens"]);
    row.systemSeconds = std::stod((*values)["sys"]);
    row.pageFaults = std::stol((*values)["faults"]);
    return row;
}

// The end of a failed child's output, where its error is.
std::string tail(const std::string& output)
{
    constexpr std::size_t kTailLength = 2000;
    return output.size() > kTailLength ? output.substr(output.size() - kTailLength) : output;
}

void runRow(benchmark::State& state, const std::string& variant, int threads)
{
    if (!fs::exists(modelFolder(variant) / "model.pt") || !fs::exists(textFile())) {
        state.SkipWithError(("no real-size Kokoro set at " + modelsRoot.string()
            + ": write it with bench/write-kokoro-size-models.py " + modelsRoot.string())
                                .c_str());
        return;
    }
    for (auto _ : state) {
        const std::string output = RealSizeRows::runChild(
            threads, std::string(kChildFlag) + "=" + variant + " --models='" + modelsRoot.string() + "'");
        const auto row = parseResult(output);
        if (!row) {
            state.SkipWithError(("the run failed: " + tail(output)).c_str());
            return;
        }
        state.SetIterationTime(row->seconds);
        rows[{ variant, threads }] = *row;
        state.counters["real_time_factor"] = row->realTimeFactor;
        state.counters["anchor_real_time_factor"] = kAnchorRealTimeFactor;
        state.counters["audio_s"] = row->audioSeconds;
        state.counters["peak_rss_mb"] = row->rssMegabytes;
        state.counters["load_s"] = row->loadSeconds;
        state.counters["model_share"] = row->modelShare;
    }
}

// Over the audio of the last fp32 and int8 rows run. A duration rounded the
// other way changes the int8 audio's length; the difference is then taken
// over the common length and the lengths are shown.
void printOutputDifference()
{
    auto reference = RealSizeRows::readFloats(samplesDump("fp32"));
    auto quantised = RealSizeRows::readFloats(samplesDump("int8"));
    if (reference.empty() || quantised.empty()) {
        return;
    }
    const std::size_t fp32Length = reference.size();
    const std::size_t int8Length = quantised.size();
    const std::size_t common = std::min(fp32Length, int8Length);
    reference.resize(common);
    quantised.resize(common);
    std::printf("int8 vs fp32: relative difference of the synthesised audio %.4f over %zu samples",
        *RealSizeRows::relativeDifference(reference, quantised), common);
    if (fp32Length != int8Length) {
        std::printf(" (the durations moved: %zu int8 samples, %zu fp32)", int8Length, fp32Length);
    }
    std::printf("\n");
}

void printTable()
{
    if (rows.empty()) {
        return;
    }
    std::printf("\nReal-size Kokoro, one 15-second-model chunk through Model::load and KokoroTtsManager\n");
    std::printf("%-8s %-7s %16s %10s %10s %14s %8s %12s %7s %8s %12s\n", "threads", "weights", "real-time factor",
        "seconds", "audio (s)", "peak RSS (MB)", "load (s)", "model share", "tokens", "sys (s)", "page faults");
    for (const std::string& variant : RealSizeRows::variants) {
        for (const int threads : RealSizeRows::threadCounts) {
            const auto it = rows.find({ variant, threads });
            if (it == rows.end()) {
                continue;
            }
            const Row& row = it->second;
            std::printf("%-8d %-7s %16.3f %10.2f %10.2f %14.0f %8.2f %11.1f%% %7ld %8.2f %12ld\n", threads,
                variant.c_str(), row.realTimeFactor, row.seconds, row.audioSeconds, row.rssMegabytes, row.loadSeconds,
                100 * row.modelShare, row.tokens, row.systemSeconds, row.pageFaults);
        }
    }
    printOutputDifference();
    std::printf("Anchor: Kokoro 82M at real-time factor %.2f on 4 cores (synthesis time over audio time; lower is "
                "faster)\n",
        kAnchorRealTimeFactor);
    RealSizeRows::printMachine();
}

} // namespace

int main(int argc, char** argv)
{
    return RealSizeRows::runBenchmark(
        argc, argv, kChildFlag, modelsRoot,
        [] {
            RealSizeRows::registerRows("KokoroRealSize", RealSizeRows::variants, RealSizeRows::threadCounts, runRow);
        },
        runChild, printTable);
}
