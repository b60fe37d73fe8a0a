// Speech synthesis text to phoneme chunks: chunk() over a text of about 5,000
// words whose every word is in the lexicon, so the figure is the chunker's
// own cost (sentence and clause splitting, merging, counting and building),
// not a grapheme-to-phoneme model's. "words_per_second" is the throughput.

#include "Murmuro/tts-text/KokoroChunker.h"
#include "ReportProse.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int textWords = 5000;

void chunkLongText(benchmark::State& state)
{
    Murmuro::PhonemeLexicon lexicon;
    Murmuro::PhonemeSet allowed { " ", ",", ".", "!", "?" };
    for (const std::string& word : reportProseWords) {
        std::vector<std::string> tokens;
        for (const char letter : word) {
            tokens.emplace_back(1, letter);
            allowed.insert(tokens.back());
        }
        lexicon[word] = tokens;
    }
    const Murmuro::PhonemeLexicon caseSensitive;
    const std::string text = reportProse(textWords);
    for (auto _ : state) {
        auto chunks = Murmuro::KokoroChunker::chunk(
            text, lexicon, caseSensitive, nullptr, 510, false, allowed, {}, std::nullopt);
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["words_per_second"] = benchmark::Counter(
        static_cast<double>(textWords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(chunkLongText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
