// The speech front end on long runs of numbers: 1 KB, 10 KB and 100 KB of
// number words ("one one one ...") and of bare digits, through the whole
// preprocessing pipeline. Every step must cost time in proportion to the
// text's length: "seconds_per_byte" stays flat from 1 KB to 100 KB.

#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

std::string repeatedTo(const std::string& piece, std::int64_t bytes)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes) + piece.size());
    while (static_cast<std::int64_t>(text.size()) < bytes) {
        text += piece;
    }
    text.resize(static_cast<std::size_t>(bytes));
    return text;
}

void preprocess(benchmark::State& state, const std::string& piece)
{
    const std::string text = repeatedTo(piece, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Murmuro::TtsTextPreprocessor::preprocessDetailed(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["seconds_per_byte"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void numberWords(benchmark::State& state)
{
    preprocess(state, "one ");
}

void digits(benchmark::State& state)
{
    preprocess(state, "7");
}

BENCHMARK(numberWords)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(digits)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);

} // namespace
