// PocketTTS's text side. chunkText: a text of 5,000 words cut into chunks of
// at most 50 tokens by a 4,000-piece tokenizer (single characters, letter
// pairs and triples with and without the word marker, and whole words), so
// every candidate join is re-encoded with a realistic number of lookups;
// "words_per_second" is the throughput. The "withALongPiece" rows add one
// hostile piece of 4,000 characters to that tokenizer: encodeWithALongPiece
// encodes a text of 4,000 characters, the piece's own letter repeated (the
// worst case: every position matches a prefix of the piece as far as the
// text goes) or 600 words of prose; chunkTextWithALongPiece chunks the
// 5,000 words. load: the constants of a full-size folder (a 16 MB embedding
// table, the same tokenizer), read from the page cache. The folder is written
// to a temporary folder at start and removed at the end.

#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Platform/testing/ScratchDirectory.h"
#include "ReportProse.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Murmuro::SentencePieceProto;

constexpr int textWords = 5000;
constexpr std::size_t tokenizerPieces = 4000;
const std::string marker = "\u2581";

// Longer pieces score better per piece, so the search prefers them as a
// trained model would.
constexpr std::size_t longPieceLength = 4000;

std::string tokenizerModel(bool withALongPiece = false)
{
    std::vector<SentencePieceProto::Piece> pieces { { marker, -6.0f } };
    if (withALongPiece) {
        pieces.push_back({ std::string(longPieceLength, 'e'), -1.0f });
    }
    const auto add = [&](const std::string& text, float score) {
        if (pieces.size() < tokenizerPieces) {
            pieces.push_back({ text, score });
        }
    };
    for (const std::string& word : reportProseWords) {
        add(marker + word, -4.0f);
    }
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (const char character : letters + ".,;:!?") {
        add(std::string(1, character), -6.0f);
        add(marker + character, -6.5f);
    }
    for (const char first : letters) {
        for (const char second : letters) {
            add(std::string { first, second }, -7.0f);
            add(marker + first + second, -7.5f);
        }
    }
    for (const char first : letters) {
        for (const char second : letters) {
            for (const char third : letters) {
                add(std::string { first, second, third }, -8.0f);
            }
        }
    }
    return Murmuro::testing::sentencePieceModel(pieces);
}

void chunkText(benchmark::State& state)
{
    const Murmuro::SentencePieceTokenizer tokenizer(tokenizerModel());
    const std::string text = reportProse(textWords);
    for (auto _ : state) {
        auto chunks
            = Murmuro::PocketTtsSynthesizer::chunkText(text, tokenizer, Murmuro::PocketTtsConstants::maxTokensPerChunk);
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["tokenizer_pieces"] = static_cast<double>(tokenizer.pieces().size());
    state.counters["words_per_second"] = benchmark::Counter(
        static_cast<double>(textWords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void chunkTextWithALongPiece(benchmark::State& state)
{
    const Murmuro::SentencePieceTokenizer tokenizer(tokenizerModel(true));
    const std::string text = reportProse(textWords);
    for (auto _ : state) {
        auto chunks
            = Murmuro::PocketTtsSynthesizer::chunkText(text, tokenizer, Murmuro::PocketTtsConstants::maxTokensPerChunk);
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["longest_piece"] = static_cast<double>(tokenizer.maxPieceLength());
}

// Argument 0: the piece's letter repeated; 1: prose.
void encodeWithALongPiece(benchmark::State& state)
{
    const Murmuro::SentencePieceTokenizer tokenizer(tokenizerModel(true));
    const std::string text
        = state.range(0) == 0 ? std::string(longPieceLength, 'e') : reportProse(600).substr(0, longPieceLength);
    for (auto _ : state) {
        auto ids = tokenizer.encode(text);
        benchmark::DoNotOptimize(ids);
    }
    state.counters["text_scalars"] = static_cast<double>(text.size());
}

void loadConstants(benchmark::State& state)
{
    const ScratchDirectory scratch;
    const auto repository = scratch / "pocket-tts";
    Murmuro::testing::writeConstantsFolder(repository, tokenizerModel());
    for (auto _ : state) {
        auto bundle = Murmuro::PocketTtsConstantsLoader::load(repository);
        benchmark::DoNotOptimize(bundle);
    }
}

BENCHMARK(chunkText)->Unit(benchmark::kMillisecond);
BENCHMARK(chunkTextWithALongPiece)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeWithALongPiece)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(loadConstants)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
