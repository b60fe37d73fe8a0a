// The recogniser at the size the application ships for: a random-weight
// transducer set of Parakeet's shape (609 M-parameter FastConformer encoder,
// two-layer LSTM decoder, 8198-way joint) written by
// bench/write-parakeet-size-models.py, loaded through AsrModels::load, and
// 60 s of audio through AsrManager::transcribe.
//
// The runtime fixes its thread count once per process, so every row runs in
// a child process of its own with CORVALE_ML_THREADS set: 1, 2, 4 and 8
// threads, for the fp32 set and its dynamically quantised int8 copy (oneDNN).
// A row reports the real-time factor (audio seconds per second of the 60 s
// transcription; a 20 s one before it warms the runtime up, and its time is
// reported as what the first transcription after loading costs), the peak
// resident memory, the load time and the share of the transcription spent in
// the decoder and joint models (the decode loop). The table at the end holds every row beside
// the anchors and says how loaded the machine was.
//
// The same rows run the set scripts/convert-models makes from ONNX exports of
// those weights at v2's vocabulary (bench/write-converted-parakeet-set.py
// writes it; pass its folder with --models), so the converter's output is
// measured beside the writer's.
//
// Without the models every benchmark is skipped with the commands that write
// them. Options besides Google Benchmark's: --models=DIR (default: the
// build folder's bench-models), holding fp32/ and int8/ copies of either set.

#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/asr/AsrModels.h"
#include "RealSizeRows.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using RealSizeRows::Clock;
using RealSizeRows::secondsSince;
using RealSizeRows::TimedModel;

constexpr int kSampleRate = 16000;
constexpr int kAudioSeconds = 60;
// Two windows: enough to warm up the runtime's allocations and kernels.
constexpr int kWarmUpSeconds = 20;
constexpr int kWindowSamples = 240000;
constexpr const char* kChildFlag = "--realsize-child";

fs::path modelsRoot = CORVALE_BENCH_MODELS;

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

fs::path encoderDump(const std::string& variant)
{
    return fs::temp_directory_path() / ("corvale-realsize-encoder-" + variant + ".f32");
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

// The encoder's output for the first window, for the int8-to-fp32 comparison.
void dumpFirstEncoderWindow(const Murmuro::AsrModels& models, const std::vector<float>& audio, const fs::path& file)
{
    using namespace Platform::ml;
    MultiArray signal({ 1, kWindowSamples }, DataType::float32);
    std::copy_n(audio.begin(), kWindowSamples, static_cast<float*>(signal.dataPointer()));
    MultiArray length({ 1 }, DataType::int32);
    length.setValue(0, kWindowSamples);
    const DictionaryFeatureProvider input(
        { { "audio_signal", FeatureValue::withMultiArray(signal) }, { "audio_length", FeatureValue::withMultiArray(length) } });
    const auto features = models.preprocessor->prediction(input);
    const MultiArray encoded = models.encoder->prediction(*features)->featureValue("encoder")->multiArrayValue();
    std::vector<float> values;
    for (std::int64_t i = 0; i < encoded.count(); ++i) {
        values.push_back(static_cast<float>(encoded.value(i)));
    }
    RealSizeRows::writeFloats(file, values);
}

// One row, in this process: prints "result key=value ..." for the parent.
int runChild(const std::string& variant)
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
    const auto warmUpStart = Clock::now();
    manager.transcribe(std::vector<float>(audio.begin(), audio.begin() + kWarmUpSeconds * kSampleRate),
        Murmuro::AudioSource::system);
    const double warmUpSeconds = secondsSince(warmUpStart);
    decodeSeconds = 0;
    const auto start = Clock::now();
    const Murmuro::ASRResult result = manager.transcribe(audio, Murmuro::AudioSource::system);
    const double seconds = secondsSince(start);
    dumpFirstEncoderWindow(models, audio, encoderDump(variant));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const std::size_t tokens = result.tokenTimings ? result.tokenTimings->size() : 0;
    std::cout << "result seconds=" << seconds << " load=" << loadSeconds << " warmup=" << warmUpSeconds << " rss_mb=" << usage.ru_maxrss / 1024.0
              << " decode=" << decodeSeconds << " tokens=" << tokens << " text_hash=" << std::hash<std::string>()(result.text)
              << std::endl;
    return 0;
}

struct Row {
    double realTime = 0;
    double seconds = 0;
    double loadSeconds = 0;
    double warmUpSeconds = 0;
    double rssMegabytes = 0;
    double decodeShare = 0;
    long tokens = 0;
    std::string textHash;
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
    row.realTime = kAudioSeconds / row.seconds;
    row.loadSeconds = std::stod((*values)["load"]);
    row.warmUpSeconds = std::stod((*values)["warmup"]);
    row.rssMegabytes = std::stod((*values)["rss_mb"]);
    row.decodeShare = std::stod((*values)["decode"]) / row.seconds;
    row.tokens = std::stol((*values)["tokens"]);
    row.textHash = (*values)["text_hash"];
    return row;
}

void runRow(benchmark::State& state, const std::string& variant, int threads)
{
    if (!fs::exists(setFolder(variant) / "Encoder.mlmodelc" / "model.pt")) {
        state.SkipWithError(("no real-size models at " + modelsRoot.string()
            + ": write them with bench/write-parakeet-size-models.py " + modelsRoot.string()
            + " (or the converted set with bench/write-converted-parakeet-set.py DIR and pass --models=DIR)")
                                .c_str());
        return;
    }
    for (auto _ : state) {
        const std::string output = RealSizeRows::runChild(
            threads, std::string(kChildFlag) + "=" + variant + " --models='" + modelsRoot.string() + "'");
        const auto row = parseResult(output);
        if (!row) {
            state.SkipWithError(("the run failed: " + output).c_str());
            return;
        }
        state.SetIterationTime(row->seconds);
        rows[{ variant, threads }] = *row;
        state.counters["x_real_time"] = row->realTime;
        state.counters["peak_rss_mb"] = row->rssMegabytes;
        state.counters["load_s"] = row->loadSeconds;
        state.counters["warmup_s"] = row->warmUpSeconds;
        state.counters["decode_share"] = row->decodeShare;
    }
}

// ||int8 - fp32|| / ||fp32|| over the first window's encoder output.
std::optional<double> relativeEncoderDifference()
{
    return RealSizeRows::relativeDifference(
        RealSizeRows::readFloats(encoderDump("fp32")), RealSizeRows::readFloats(encoderDump("int8")));
}

void printTable()
{
    if (rows.empty()) {
        return;
    }
    std::printf("\nReal-size transducer, %d s of audio through AsrModels::load and AsrManager::transcribe\n"
                "Set: %s, written by %s\n",
        kAudioSeconds, setFolder("fp32").string().c_str(), setKind().writtenBy);
    // The transcript's hash tells runs of one set apart that should agree.
    std::printf("%-8s %-7s %12s %10s %14s %8s %12s %14s %7s  %s\n", "threads", "weights", "x real time", "seconds",
        "peak RSS (MB)", "load (s)", "first 20 s", "decode share", "tokens", "transcript");
    for (const std::string& variant : RealSizeRows::variants) {
        for (const int threads : RealSizeRows::threadCounts) {
            const auto it = rows.find({ variant, threads });
            if (it == rows.end()) {
                continue;
            }
            const Row& row = it->second;
            std::printf("%-8d %-7s %12.2f %10.2f %14.0f %8.2f %12.2f %13.1f%% %7ld  %.8s\n", threads,
                variant.c_str(), row.realTime, row.seconds, row.rssMegabytes, row.loadSeconds, row.warmUpSeconds,
                100 * row.decodeShare, row.tokens, row.textHash.c_str());
        }
    }
    if (const auto difference = relativeEncoderDifference()) {
        std::printf("int8 vs fp32: relative difference of the first window's encoder output %.4f\n", *difference);
    }
    const auto fp32 = rows.find({ "fp32", 8 });
    const auto int8 = rows.find({ "int8", 8 });
    if (fp32 != rows.end() && int8 != rows.end()) {
        std::printf("int8 vs fp32 transcript (8 threads): %s (%ld vs %ld tokens)\n",
            fp32->second.textHash == int8->second.textHash ? "identical" : "differs", int8->second.tokens,
            fp32->second.tokens);
    }
    std::printf("Anchors (60 s, 8 threads unless said): target at least 14x fp32; before one BLAS pool 0.9x "
                "(2.7x on 1 thread); parakeet.cpp 32-35x; ONNX Runtime 53x; ONNX fp32 10.5x on a laptop "
                "i7-7700HQ\n");
    RealSizeRows::printMachine();
}

} // namespace

int main(int argc, char** argv)
{
    return RealSizeRows::runBenchmark(
        argc, argv, kChildFlag, modelsRoot, "AsrRealSize", runRow, runChild, printTable);
}
