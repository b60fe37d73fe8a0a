// Kokoro synthesis of one practice sentence through KokoroTtsManager with a
// model that answers at once (a ready-made output array), so the figure is
// the pipeline's own cost per sentence: text preparation, chunking, voice
// and array preparation, the chunk thread, joining, de-essing and WAV
// encoding. Target: under 10 ms per sentence. The synthesis cache is a
// temporary home with a letter vocabulary, a lexicon of the sentence's words
// and one voice, removed at the end.

#include "Murmuro/kokoro/KokoroTtsManager.h"
#include "Murmuro/testing/KokoroTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Murmuro::testing::KokoroTestModels;
using Variant = Murmuro::ModelNames::TTS::Variant;

const std::string sentence = "Could you walk me through the quarterly numbers before our meeting on Friday?";
const std::vector<std::string> sentenceWords { "could", "you", "walk", "me", "through", "the", "quarterly", "numbers",
    "before", "our", "meeting", "on", "friday" };

// Four seconds of 24 kHz audio, about the sentence spoken.
Platform::ml::MultiArray spokenAudio()
{
    const auto samples = KokoroTestModels::expectedAudio(std::vector<std::int32_t>(160, 5), 0.3f);
    Platform::ml::MultiArray audio({ 1, static_cast<std::int64_t>(samples.size()) }, Platform::ml::DataType::float32);
    std::memcpy(audio.dataPointer(), samples.data(), samples.size() * sizeof(float));
    return audio;
}

std::shared_ptr<const Platform::ml::Model> instantModel()
{
    using Platform::ml::FeatureMap;
    const auto audio = Platform::ml::FeatureValue::withMultiArray(spokenAudio());
    return std::make_shared<Murmuro::testing::ScriptedModel>([audio](const Platform::ml::FeatureProvider&) {
        return FeatureMap { { "audio", audio } };
    });
}

void writeCacheFiles(const std::filesystem::path& kokoroFolder)
{
    std::map<std::string, std::int32_t> vocabulary { { " ", 27 }, { ".", 28 }, { ",", 29 }, { "?", 30 } };
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        vocabulary[std::string(1, letter)] = letter - 'a' + 1;
    }
    KokoroTestModels::writeVocabulary(kokoroFolder, vocabulary);
    std::map<std::string, std::vector<std::string>> lexicon;
    for (const auto& word : sentenceWords) {
        for (const char letter : word) {
            lexicon[word].emplace_back(1, letter);
        }
    }
    KokoroTestModels::writeLexicon(kokoroFolder, lexicon);
    KokoroTestModels::writeVoice(kokoroFolder, "af_heart", 0.3f);
}

void synthesizeSentence(benchmark::State& state)
{
    const auto home = std::filesystem::temp_directory_path() / ("kokoro-pipeline-bench-" + std::to_string(::getpid()));
    Murmuro::testing::ScopedEnvironment environment { "CI" };
    environment.set("HOME", home.string());
    writeCacheFiles(home / ".cache" / "murmuro" / "Models" / "kokoro");
    {
        Murmuro::KokoroTtsManager manager;
        manager.initialize(Murmuro::TtsModels({ { Variant::fifteenSecond, instantModel() } }), std::nullopt);
        for (auto _ : state) {
            auto audio = manager.synthesize(sentence, std::nullopt, 1.0f, 0, Variant::fifteenSecond, true);
            benchmark::DoNotOptimize(audio);
        }
    }
    std::filesystem::remove_all(home);
}

BENCHMARK(synthesizeSentence)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
