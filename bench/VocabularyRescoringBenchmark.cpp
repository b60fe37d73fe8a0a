// Term-centric vocabulary rescoring without model time: a 400-word
// transcript spread over 60 s, its 750 CTC frames of 0.08 s with 1,025
// classes, against 500 terms. One term in ten is a misspelling of a
// transcript word, so the acoustic comparison runs for some pairs; the rest
// only pass through the spelling rules. The rescorer is single-threaded, so
// the figure is its own work on one core.

#include "Murmuro/testing/RescoringFixtures.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"
#include "ReportProse.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kWords = 400;
constexpr int kTerms = 500;
constexpr int kFrames = 750;
constexpr int kClasses = 1025;
constexpr double kFrameDuration = 0.08;

// Draws a lowercase word of 4 to 10 letters, one letter at a time from the shared generator.
std::string randomWord(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(4, 10);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string word;
    for (int i = length(random); i > 0; --i) {
        word += static_cast<char>('a' + letter(random));
    }
    return word;
}

std::vector<int> randomIds(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(3, 8);
    // Ids run from 0 to 1023, leaving out the highest class id, 1024.
    std::uniform_int_distribution<int> token(0, kClasses - 2);
    std::vector<int> ids(static_cast<std::size_t>(length(random)));
    for (int& id : ids) {
        id = token(random);
    }
    return ids;
}

Murmuro::CustomVocabularyContext vocabulary(std::mt19937& random)
{
    // Terms are filled in below; the other fields are passed through as given.
    Murmuro::CustomVocabularyContext context { {}, 0.5f, -12.0f, 0.52f, 0.54f, 3 };
    for (int term = 0; term < kTerms; ++term) {
        std::string text = randomWord(random);
        // Terms 0, 10, ..., 490 (50 in all) take transcript word term/10 with an "x" appended and
        // the first letter capitalised, so they are close but not equal to a spoken word.
        if (term % 10 == 0) {
            text = reportProseWords[static_cast<std::size_t>(term / 10) % reportProseWords.size()] + "x";
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
        }
        context.terms.push_back(
            Murmuro::CustomVocabularyTerm::make(text, std::nullopt, std::nullopt, std::nullopt, randomIds(random)));
    }
    return context;
}

void rescoreFourHundredWordsAgainstFiveHundredTerms(benchmark::State& state)
{
    // A fixed seed keeps every run's inputs the same; the table, the peaks and the vocabulary draw
    // from this one generator in that order, so reordering them changes the inputs.
    std::mt19937 random(46);
    std::map<std::string, std::vector<int>> table;
    std::vector<Murmuro::TokenTiming> timings;
    std::string transcript;
    // 750 × 0.08 s / 400 = 0.15 s per word; each word spans 0.8 of that (0.12 s), leaving a 0.03 s
    // gap before the next.
    const double wordSeconds = kFrames * kFrameDuration / kWords;
    for (int i = 0; i < kWords; ++i) {
        const std::string& word = reportProseWords[static_cast<std::size_t>(i) % reportProseWords.size()];
        // randomIds is evaluated even when the word is already in the table, so the generator
        // advances once per word either way, and a repeated word keeps its first ids.
        table.try_emplace(word, randomIds(random));
        timings.push_back({ " " + word, 0, i * wordSeconds, (i + 0.8) * wordSeconds, 0.9f });
        transcript += (i == 0 ? "" : " ") + word;
    }
    std::vector<Murmuro::testing::PeakedLogProbs::Peak> peaks;
    std::uniform_int_distribution<int> token(0, kClasses - 1);
    // A peak on every second frame, 375 in all.
    for (int frame = 0; frame < kFrames; frame += 2) {
        peaks.push_back({ frame, token(random) });
    }
    const auto frames = Murmuro::testing::PeakedLogProbs::rows(kFrames, kClasses, peaks, 8.0f);
    const Murmuro::VocabularyRescorer rescorer(nullptr, vocabulary(random),
        Murmuro::VocabularyRescorer::Config::defaultConfig(),
        std::make_shared<Murmuro::testing::TableCtcTokenizer>(table));

    std::size_t replaced = 0;
    for (auto _ : state) {
        const auto output = rescorer.ctcTokenRescore(transcript, timings, frames, kFrameDuration, 2.5f, 0.5, 0.6f);
        // Only the last iteration's count reaches the counter.
        replaced = output.replacements.size();
        benchmark::DoNotOptimize(output);
    }
    state.counters["replacements"] = static_cast<double>(replaced);
}

BENCHMARK(rescoreFourHundredWordsAgainstFiveHundredTerms)->Unit(benchmark::kMillisecond);

} // namespace
