// assignSpeaker against 1,000 known speakers: the time of one call that scans
// the registry and declines (speech too short to found a speaker, far from
// every known voice) and of one that attributes and refines a speaker
// (target: well under 1 ms a call). "allocations_per_compared_speaker" is the
// heap allocations one more known speaker adds to a call, which must stay 0:
// the distances are computed over the stored vectors in place.

#include "Murmuro/diarization/SpeakerManager.h"
#include "Murmuro/shared/AppLogger.h"
#include "HeapAllocationCount.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int knownSpeakers = 1000;

std::vector<float> randomVoice(std::mt19937& generator)
{
    std::normal_distribution<float> normal;
    std::vector<float> values(Murmuro::SpeakerManager::embeddingSize);
    for (float& value : values) {
        value = normal(generator);
    }
    return values;
}

// Thresholds as the online diarizer derives them from its default 0.7.
std::unique_ptr<Murmuro::SpeakerManager> managerWith(int speakers, std::mt19937& generator)
{
    auto manager = std::make_unique<Murmuro::SpeakerManager>(0.84f, 0.56f, 1.0f, 2.0f);
    for (int i = 1; i <= speakers; ++i) {
        manager->upsertSpeaker(
            std::to_string(i), randomVoice(generator), 2.0f, {}, 1, std::nullopt, std::nullopt, false);
    }
    return manager;
}

void silenceTheLog()
{
    Murmuro::AppLogger::setSystemLogSink({
        [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType) { return false; },
        [](const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType, const std::string&) {},
    });
}

// Random voices lie about 1 apart, some closer than the diarizer's 0.84, so
// the call asks for a tight threshold: it compares against every speaker,
// matches none, and declines 0.1 s of speech.
std::shared_ptr<Murmuro::Speaker> assignDeclined(Murmuro::SpeakerManager& manager, const std::vector<float>& voice)
{
    return manager.assignSpeaker(voice, 0.1f, 1.0f, 0.1f);
}

std::int64_t allocationsOfADeclinedCall(Murmuro::SpeakerManager& manager, const std::vector<float>& voice)
{
    const std::int64_t before = bench::heapAllocationCount();
    benchmark::DoNotOptimize(assignDeclined(manager, voice));
    return bench::heapAllocationCount() - before;
}

void BM_AssignSpeakerDeclined(benchmark::State& state)
{
    silenceTheLog();
    std::mt19937 generator(1);
    const auto manager = managerWith(knownSpeakers, generator);
    const auto half = managerWith(knownSpeakers / 2, generator);
    const std::vector<float> stranger = randomVoice(generator);
    const std::int64_t marginal
        = allocationsOfADeclinedCall(*manager, stranger) - allocationsOfADeclinedCall(*half, stranger);

    for (auto _ : state) {
        benchmark::DoNotOptimize(assignDeclined(*manager, stranger));
    }
    state.counters["allocations_per_compared_speaker"]
        = static_cast<double>(marginal) / static_cast<double>(knownSpeakers - knownSpeakers / 2);
}

void BM_AssignSpeakerAttributed(benchmark::State& state)
{
    silenceTheLog();
    std::mt19937 generator(2);
    const auto manager = managerWith(knownSpeakers, generator);
    const std::vector<float> known = manager->getSpeaker("500")->currentEmbedding;

    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->assignSpeaker(known, 2.0f));
    }
}

BENCHMARK(BM_AssignSpeakerDeclined)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssignSpeakerAttributed)->Unit(benchmark::kMicrosecond);

} // namespace
