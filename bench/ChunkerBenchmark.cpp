// Speech synthesis text to phoneme chunks: chunk() over a text of about 5,000
// words whose every word is in the lexicon, so the figure is the chunker's
// own cost (sentence and clause splitting, merging, counting and building),
// not a grapheme-to-phoneme model's. "words_per_second" is the throughput.

#include "Murmuro/tts-text/KokoroChunker.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> vocabularyWords { "the", "quarterly", "report", "shows", "that", "our", "team",
    "delivered", "every", "milestone", "ahead", "of", "schedule", "and", "under", "budget", "we", "should", "discuss",
    "next", "steps", "with", "marketing", "before", "friday", "meeting" };

constexpr int textWords = 5000;

std::string sampleText()
{
    std::string text;
    for (int i = 0; i < textWords; ++i) {
        text += vocabularyWords[static_cast<std::size_t>(i) % vocabularyWords.size()];
        if (i % 13 == 12) {
            text += ". ";
        } else if (i % 7 == 6) {
            text += ", ";
        } else {
            text += ' ';
        }
    }
    return text;
}

void chunkLongText(benchmark::State& state)
{
    Murmuro::PhonemeLexicon lexicon;
    Murmuro::PhonemeSet allowed { " ", ",", ".", "!", "?" };
    for (const std::string& word : vocabularyWords) {
        std::vector<std::string> tokens;
        for (const char letter : word) {
            tokens.emplace_back(1, letter);
            allowed.insert(tokens.back());
        }
        lexicon[word] = tokens;
    }
    const Murmuro::PhonemeLexicon caseSensitive;
    const std::string text = sampleText();
    for (auto _ : state) {
        auto chunks = Murmuro::KokoroChunker::chunk(text, lexicon, caseSensitive, nullptr, 510, false, allowed, {},
            std::nullopt);
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["words_per_second"]
        = benchmark::Counter(static_cast<double>(textWords) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
}

BENCHMARK(chunkLongText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
