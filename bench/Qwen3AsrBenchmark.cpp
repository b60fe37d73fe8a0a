// The Qwen3 recogniser's own work on the host, with models that cost nothing
// (their answers made in advance), over a sparse embedding file of the real
// size (written once into the temporary folder, about 311 MB read).
//
// hostWorkPerGeneratedToken: a transcription of one second (a prompt of 28
// positions) that generates the whole budget of 484 tokens; per token, the
// host's work between two decoder predictions: the embedding row converted
// from half precision, the rotary rows, the new mask, the inputs and the
// arg-max over 151,936 logits. Reported beside the anchor of 1 ms per token.
//
// prefillInputsFor30Seconds: a transcription of 3,000 mel frames whose
// decoder ends at once: the encoder windows, the prompt of 405 positions with
// its embeddings and the audio vectors merged in, the hidden, rotary and mask
// arrays of the prefill, and one arg-max.
//
// vocabularyLoad: "vocab.json" of 151,936 entries read and inverted, beside
// the anchor of 0.5 s.

#include "Murmuro/streaming/Qwen3AsrManager.h"
#include "Murmuro/streaming/Qwen3AsrModels.h"
#include "Platform/Uuid.h"
#include "Platform/ml/Model.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::int64_t kVocabSize = 151936;

struct ScratchFolder {
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() / ("qwen3-bench-" + Platform::Uuid::random().uuidString()))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

const ScratchFolder& scratch()
{
    static const ScratchFolder folder;
    return folder;
}

// Header words and zero rows; only the length and header matter here.
std::shared_ptr<const Murmuro::EmbeddingWeights> embeddingWeights()
{
    static const auto weights = [] {
        const auto file = scratch().path / "qwen3_asr_embeddings.bin";
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::uint32_t header[2] = { 151936, 1024 };
        const bool written = descriptor >= 0
            && ::ftruncate(descriptor, Murmuro::EmbeddingWeights::expectedFileSize) == 0
            && ::pwrite(descriptor, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        if (!written) {
            throw std::runtime_error("cannot write " + file.string());
        }
        return std::make_shared<const Murmuro::EmbeddingWeights>(file);
    }();
    return weights;
}

Platform::ml::FeatureValue filled(const Platform::ml::MultiArray::Shape& shape, float value)
{
    Platform::ml::MultiArray array(shape, Platform::ml::DataType::float32);
    std::fill_n(static_cast<float*>(array.dataPointer()), array.count(), value);
    return Platform::ml::FeatureValue::withMultiArray(array);
}

// Answers every prediction with the same outputs; a state when asked.
class FixedAnswerModel final : public Platform::ml::Model {
public:
    explicit FixedAnswerModel(Platform::ml::FeatureMap answer)
        : answer_(std::make_shared<Platform::ml::DictionaryFeatureProvider>(std::move(answer)))
    {
    }

    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    std::unique_ptr<Platform::ml::ModelState> makeState(const Platform::CancellationToken&) const override
    {
        return std::make_unique<NoState>();
    }
    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider&,
        const Platform::ml::PredictionOptions&, const Platform::CancellationToken&) const override
    {
        return answer_;
    }

protected:
    std::shared_ptr<Platform::ml::FeatureProvider> statefulPrediction(const Platform::ml::FeatureProvider&,
        Platform::ml::ModelState&, const Platform::ml::PredictionOptions&,
        const Platform::CancellationToken&) const override
    {
        return answer_;
    }

private:
    struct NoState final : Platform::ml::ModelState { };

    Platform::ml::ModelConfiguration configuration_;
    std::shared_ptr<Platform::ml::FeatureProvider> answer_;
};

// Logits whose largest value sits at `token`, the last of a run of ties so
// the scan compares all the way.
std::shared_ptr<FixedAnswerModel> decoderPicking(std::int64_t token)
{
    Platform::ml::FeatureValue logits = filled({ 1, 1, kVocabSize }, 0.5f);
    static_cast<float*>(logits.multiArrayValue().dataPointer())[token] = 1.0f;
    return std::make_shared<FixedAnswerModel>(Platform::ml::FeatureMap { { "logits", logits } });
}

Murmuro::Qwen3AsrModels modelsWith(std::shared_ptr<const Platform::ml::Model> decoder)
{
    auto encoder = std::make_shared<FixedAnswerModel>(
        Platform::ml::FeatureMap { { "audio_features", filled({ 1, 13, 1024 }, 0.25f) } });
    return { std::move(encoder), std::move(decoder), embeddingWeights(), { { 9707, "Hello" } } };
}

std::vector<std::vector<float>> melOf(std::int64_t frames)
{
    return std::vector<std::vector<float>>(128, std::vector<float>(static_cast<std::size_t>(frames), 0.5f));
}

void hostWorkPerGeneratedToken(benchmark::State& state)
{
    // Near the end of the vocabulary, so the arg-max scans every logit.
    Murmuro::Qwen3AsrManager manager(modelsWith(decoderPicking(151900)));
    const auto mel = melOf(100);
    constexpr double tokens = 512 - 28;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(manager.transcribe(mel, std::nullopt, 512));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["microseconds_per_token"] = seconds * 1e6 / (tokens * static_cast<double>(state.iterations()));
    state.counters["anchor_microseconds_per_token"] = 1000.0;
}

void prefillInputsFor30Seconds(benchmark::State& state)
{
    Murmuro::Qwen3AsrManager manager(modelsWith(decoderPicking(151643)));
    const auto mel = melOf(3000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.transcribe(mel, std::nullopt, 512));
    }
    state.counters["positions"] = 405;
}

void vocabularyLoad(benchmark::State& state)
{
    const auto folder = scratch().path / "vocabulary";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "vocab.json");
        out << "{";
        for (std::int64_t id = 0; id < kVocabSize; ++id) {
            out << (id > 0 ? ",\n" : "") << "\"\xC4\xA0tok" << id << "\": " << id;
        }
        out << "}";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Murmuro::Qwen3AsrModels::loadVocabulary(folder));
    }
    state.counters["entries"] = static_cast<double>(kVocabSize);
    state.counters["anchor_milliseconds"] = 500.0;
}

BENCHMARK(hostWorkPerGeneratedToken)->Unit(benchmark::kMillisecond);
BENCHMARK(prefillInputsFor30Seconds)->Unit(benchmark::kMillisecond);
BENCHMARK(vocabularyLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
