// Offline reconstruction of long recordings, on the calling thread.
//
// reconstruct/<hours>/<clusters>: buildSegments and buildSpeakerDatabase over
// the segmentation of that many hours as the pipeline's defaults cut it (10 s
// windows every 2 s, 589 frames of three local speakers each: 1,796 windows
// and about a million window frames an hour) with speakers taking 7 s turns
// in a cycle of <clusters>, and 256-value centroids. Rows: one hour with 4
// clusters, and a day with 60 (5.1 million global frames: 305 million
// frame × cluster cells, which a grid held whole would need 3.7 GB for).
// "real_time_factor" is compute time over audio time; the target for an
// hour is well under 0.3 s (a real-time factor below 1e-4).
// "peak_growth_mb" is how far the process's peak resident memory rose
// during the runs, beyond the peak reached while their input was built;
// "segments" shows that nothing was dropped.

#include "Murmuro/offline-diarization/OfflineReconstruction.h"
#include "Murmuro/shared/AppLogger.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Murmuro::FrameMatrix;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineReconstruction;
using Murmuro::SegmentationOutput;

constexpr double windowSeconds = 10;
constexpr double stepSeconds = 2;
constexpr std::int64_t framesPerWindow = 589;
constexpr std::int64_t localSpeakers = 3;
constexpr double turnSeconds = 7;

std::int64_t speakerAt(double seconds, std::int64_t speakers)
{
    return static_cast<std::int64_t>(seconds / turnSeconds) % speakers;
}

// The process's peak resident memory so far, in megabytes.
double peakResidentMegabytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Recording {
    SegmentationOutput segmentation;
    std::vector<std::vector<std::int64_t>> hardClusters;
    std::vector<std::vector<double>> centroids;
};

// Each window numbers the speakers it hears in order of appearance (at most
// three in 10 s of 7 s turns), as a segmentation model's local speakers.
Recording turnTaking(double audioSeconds, std::int64_t speakers)
{
    Recording recording;
    SegmentationOutput& segmentation = recording.segmentation;
    const double frameDuration = windowSeconds / static_cast<double>(framesPerWindow);
    segmentation.numFrames = framesPerWindow;
    segmentation.numSpeakers = localSpeakers;
    segmentation.frameDuration = frameDuration;
    for (double offset = 0; offset + windowSeconds <= audioSeconds; offset += stepSeconds) {
        FrameMatrix weights(framesPerWindow, localSpeakers);
        std::vector<std::int64_t> clusters;
        for (std::int64_t f = 0; f < framesPerWindow; ++f) {
            const std::int64_t speaker = speakerAt(offset + static_cast<double>(f) * frameDuration, speakers);
            auto local = std::find(clusters.begin(), clusters.end(), speaker) - clusters.begin();
            if (local == static_cast<std::ptrdiff_t>(clusters.size())) {
                clusters.push_back(speaker);
            }
            for (std::int64_t s = 0; s < localSpeakers; ++s) {
                weights(static_cast<std::size_t>(f), static_cast<std::size_t>(s)) = s == local ? 0.9f : 0.05f;
            }
        }
        clusters.resize(localSpeakers, -2);
        segmentation.speakerWeights.push_back(std::move(weights));
        segmentation.logProbs.emplace_back();
        segmentation.chunkOffsets.push_back(offset);
        recording.hardClusters.push_back(std::move(clusters));
    }
    segmentation.numChunks = static_cast<std::int64_t>(segmentation.chunkOffsets.size());
    for (std::int64_t speaker = 0; speaker < speakers; ++speaker) {
        recording.centroids.emplace_back(256, std::cos(static_cast<double>(speaker)));
    }
    return recording;
}

void silenceTheLog()
{
    Murmuro::AppLogger::setSystemLogSink({
        [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType) { return false; },
        [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType, const std::string&) {},
    });
}

void reconstruct(benchmark::State& state)
{
    silenceTheLog();
    const double audioSeconds = static_cast<double>(state.range(0)) * 3600;
    const Recording input = turnTaking(audioSeconds, state.range(1));
    const OfflineReconstruction reconstruction(OfflineDiarizerConfig::defaultConfig());
    const double peakBefore = peakResidentMegabytes();
    std::size_t segmentCount = 0;
    for (auto _ : state) {
        const auto segments = reconstruction.buildSegments(input.segmentation, input.hardClusters, input.centroids);
        benchmark::DoNotOptimize(reconstruction.buildSpeakerDatabase(segments));
        segmentCount = segments.size();
    }
    state.counters["peak_growth_mb"] = peakResidentMegabytes() - peakBefore;
    state.counters["segments"] = static_cast<double>(segmentCount);
    state.counters["real_time_factor"]
        = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(reconstruct)->Args({ 1, 4 })->Args({ 24, 60 })->Unit(benchmark::kMillisecond);
