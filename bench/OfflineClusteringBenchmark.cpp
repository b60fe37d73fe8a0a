// The clustering stages of whole-recording diarization on 3,000 embeddings,
// about what an hour of speech yields: agglomerative clustering of 256-value
// embeddings, VBx over 128-value rho features with 20 warm-start speakers
// for all of its 20 iterations, and k-means into 10 clusters. VBx's matrix
// products go to OpenBLAS: its row runs once with OpenBLAS's own thread count
// (argument 0) and once held to the calling thread (argument 1), whose figure
// a busy machine does not distort.

#include "Murmuro/offline-diarization/AHCClustering.h"
#include "Murmuro/offline-diarization/KMeansClustering.h"
#include "Murmuro/offline-diarization/VBxClustering.h"
#include "Murmuro/shared/AppLogger.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" void openblas_set_num_threads(int);
extern "C" int openblas_get_num_threads();

namespace {

constexpr std::size_t embeddingCount = 3000;

void silenceTheLog()
{
    Murmuro::AppLogger::setSystemLogSink({
        [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType) { return false; },
        [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType, const std::string&) {},
    });
}

// Rows scattered around `speakers` random voices, row t belonging to speaker
// t mod speakers.
std::vector<std::vector<double>> voices(std::size_t dimension, std::size_t speakers, unsigned seed)
{
    std::mt19937_64 generator(seed);
    std::normal_distribution<double> normal;
    std::vector<std::vector<double>> centres(speakers, std::vector<double>(dimension));
    for (auto& centre : centres) {
        for (double& x : centre) {
            x = normal(generator);
        }
    }
    std::vector<std::vector<double>> rows(embeddingCount);
    for (std::size_t t = 0; t < embeddingCount; ++t) {
        rows[t] = centres[t % speakers];
        for (double& x : rows[t]) {
            x += 0.8 * normal(generator);
        }
    }
    return rows;
}

void BM_AgglomerativeClustering3000x256(benchmark::State& state)
{
    silenceTheLog();
    const auto rows = voices(256, 20, 1);
    const Murmuro::AHCClustering clustering;
    for (auto _ : state) {
        benchmark::DoNotOptimize(clustering.cluster(rows, 0.6));
    }
}
BENCHMARK(BM_AgglomerativeClustering3000x256)->Unit(benchmark::kMillisecond);

void BM_VBx3000Rows20Speakers20Iterations(benchmark::State& state)
{
    silenceTheLog();
    const auto rows = voices(128, 20, 2);
    std::vector<std::int64_t> labels(embeddingCount);
    for (std::size_t t = 0; t < embeddingCount; ++t) {
        labels[t] = static_cast<std::int64_t>((t + t / 7) % 20);
    }
    auto config = Murmuro::OfflineDiarizerConfig::defaultConfig();
    // A tolerance of 0 never stops early, so every run does all 20.
    config.convergenceTolerance() = 0;
    const Murmuro::VBxClustering clustering(config, Murmuro::PLDATransform(nullptr, std::vector<double>(128, 1.5)));
    const int savedThreads = openblas_get_num_threads();
    if (state.range(0) > 0) {
        openblas_set_num_threads(static_cast<int>(state.range(0)));
    }
    for (auto _ : state) {
        const auto out = clustering.refine(rows, labels);
        benchmark::DoNotOptimize(out.gamma.data());
        state.counters["iterations_run"] = static_cast<double>(out.elbos.size());
    }
    openblas_set_num_threads(savedThreads);
}
BENCHMARK(BM_VBx3000Rows20Speakers20Iterations)->ArgName("blas_threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_KMeans3000x256Into10(benchmark::State& state)
{
    silenceTheLog();
    const auto rows = voices(256, 10, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Murmuro::KMeansClustering::clusterWithCentroids(rows, 10, 100, 52));
    }
}
BENCHMARK(BM_KMeans3000x256Into10)->Unit(benchmark::kMillisecond);

} // namespace
