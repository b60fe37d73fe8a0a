// The CTC tokenizer's BPE model on a hostile "tokenizer.json": one word of
// n characters "a" (the benchmark's argument: 1,000, 4,000 and 8,000), with
// pieces and merges that join it pairwise level by level ("a a", "aa aa",
// ...). Every merge of a word is one of its characters fewer, so a tokenizer
// that looks at the whole word again after each merge does n² work.
// Reported: the time per word and the characters encoded per second, which
// stay nearly level as long as the work grows no faster than n log n.

#include "Murmuro/vocabulary/JsonTokenizer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

Platform::json::Json hostileBpe(std::size_t longest)
{
    Platform::json::Json vocab = Platform::json::Json::object();
    Platform::json::Json merges = Platform::json::Json::array();
    vocab["<unk>"] = 0;
    std::string piece = "a";
    vocab[piece] = 1;
    for (int id = 2; piece.size() * 2 <= longest; ++id) {
        merges.push_back(piece + " " + piece);
        piece += piece;
        vocab[piece] = id;
    }
    return { { "model", { { "type", "BPE" }, { "unk_token", "<unk>" }, { "vocab", vocab }, { "merges", merges } } } };
}

void encodeOneLongWord(benchmark::State& state)
{
    const auto characters = static_cast<std::size_t>(state.range(0));
    const Murmuro::JsonTokenizer tokenizer(hostileBpe(characters));
    const std::string word(characters, 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokenizer.encode(word));
    }
    state.counters["characters_per_second"]
        = benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(encodeOneLongWord)->Arg(1000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
