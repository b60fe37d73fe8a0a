#pragma once

#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/KokoroTtsManager.h"
#include "Murmuro/testing/KokoroTestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/tts-text/KokoroChunker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

// What the whole-synthesis tests share: a sandbox home whose synthesis cache
// holds a vocabulary of letters and marks, a lexicon spelling every test word
// letter by letter, and voices of known levels; the stand-in models; and the
// audio those models must produce. The vocabulary and the lexicon load once
// per process, so every test writes the same ones.
namespace KokoroSynthesisTesting {

using Murmuro::testing::KokoroTestModels;
using Variant = Murmuro::ModelNames::TTS::Variant;

inline const std::map<std::string, float>& voiceLevels()
{
    static const std::map<std::string, float> levels { { "af_heart", 0.25f }, { "af_bella", 0.5f },
        { "af_nicole", 0.125f }, { "bm_george", 0.375f } };
    return levels;
}

inline const std::map<std::string, std::int32_t>& letterVocabulary()
{
    static const std::map<std::string, std::int32_t> vocabulary = [] {
        std::map<std::string, std::int32_t> symbols { { " ", 27 }, { ".", 28 }, { ",", 29 }, { "?", 30 }, { "!", 31 } };
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            symbols[std::string(1, letter)] = letter - 'a' + 1;
        }
        return symbols;
    }();
    return vocabulary;
}

inline const std::vector<std::string>& lexiconWords()
{
    static const std::vector<std::string> words { "hello", "world", "one", "two", "three", "four", "five", "six",
        "seven", "eight", "nine", "ten", "good", "morning", "team", "we", "ship", "today", "zorp", "the", "report",
        "is", "ready", "please", "review", "it", "before", "noon" };
    return words;
}

inline std::vector<std::string> spelled(const std::string& word)
{
    std::vector<std::string> letters;
    for (const char letter : word) {
        letters.emplace_back(1, letter);
    }
    return letters;
}

inline Murmuro::PhonemeLexicon letterLexicon()
{
    Murmuro::PhonemeLexicon lexicon;
    for (const auto& word : lexiconWords()) {
        lexicon[word] = spelled(word);
    }
    return lexicon;
}

// A sandbox home with the synthesis cache's small files in place and the
// voice caches forgotten, so each test reads its own voice files.
class SynthesisSandboxTest : public Murmuro::testing::ModelHubTest {
protected:
    explicit SynthesisSandboxTest(const std::string& prefix)
        : ModelHubTest(prefix)
        , kokoroFolder(sandbox_ / ".cache" / "murmuro" / "Models" / "kokoro")
    {
        environment_.set("HOME", sandbox_.string());
        environment_.unset("CI");
        KokoroTestModels::writeVocabulary(kokoroFolder, letterVocabulary());
        std::map<std::string, std::vector<std::string>> words;
        for (const auto& [word, letters] : letterLexicon()) {
            words[word] = letters;
        }
        KokoroTestModels::writeLexicon(kokoroFolder, words);
        for (const auto& [voice, level] : voiceLevels()) {
            KokoroTestModels::writeVoice(kokoroFolder, voice, level);
        }
        Murmuro::KokoroSynthesizer::resetVoiceEmbeddingCaches();
    }

    ~SynthesisSandboxTest() override { Murmuro::KokoroSynthesizer::resetVoiceEmbeddingCaches(); }

    Murmuro::TtsModels writeModels(std::int64_t shortTokens = 124, std::int64_t longTokens = 249,
        KokoroTestModels::Behaviour behaviour = KokoroTestModels::Behaviour::speaking)
    {
        return KokoroTestModels::bothVariants(kokoroFolder, shortTokens, longTokens, 256, behaviour);
    }

    // The input ids of each chunk the text front end makes of `text` for a
    // chunk budget of `longCapacity`.
    static std::vector<std::vector<std::int32_t>> chunkIds(const std::string& text, int longCapacity)
    {
        const auto lexicon = letterLexicon();
        Murmuro::PhonemeSet allowed;
        for (const auto& [symbol, id] : letterVocabulary()) {
            allowed.insert(symbol);
        }
        std::vector<std::vector<std::int32_t>> ids;
        for (const auto& chunk : Murmuro::KokoroChunker::chunk(
                 text, lexicon, lexicon, nullptr, longCapacity, false, allowed, {}, std::nullopt)) {
            std::vector<std::int32_t> chunkIds { 0 };
            for (const auto& phoneme : chunk.phonemes) {
                chunkIds.push_back(letterVocabulary().at(phoneme));
            }
            chunkIds.push_back(0);
            ids.push_back(chunkIds);
        }
        return ids;
    }

    // The samples a chunk of these ids keeps: all of them on the 15-second
    // model, all but the last four tokens' on the 5-second one.
    static std::vector<float> keptAudio(std::vector<std::int32_t> ids, Variant variant, float level)
    {
        if (variant == Variant::fiveSecond && ids.size() > 4) {
            ids.resize(ids.size() - 4);
        }
        return KokoroTestModels::expectedAudio(ids, level);
    }

    static float peakOf(const std::vector<float>& samples)
    {
        float peak = 0;
        for (const float sample : samples) {
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    }

    static std::vector<float> dividedBy(std::vector<float> samples, float peak)
    {
        for (float& sample : samples) {
            sample /= peak;
        }
        return samples;
    }

    const std::filesystem::path kokoroFolder;
};

} // namespace KokoroSynthesisTesting
