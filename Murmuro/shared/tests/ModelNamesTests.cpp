#include "Murmuro/shared/ModelNames.h"

#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

using namespace Murmuro;
using Names = std::set<std::string>;

namespace {

const Names kAsr { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc" };
const Names kCtc { "MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc" };
const Names kEou { "streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc", "vocab.json" };
const Names kOnlineDiarizer { "pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc" };
const Names kOfflineDiarizer { "Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc" };
const Names kG2p { "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json" };
const Names kQwenFull { "qwen3_asr_audio_encoder.mlmodelc", "qwen3_asr_decoder_stateful.mlmodelc",
    "qwen3_asr_embeddings.bin" };
const Names kSortformerAll { "SortformerV2.mlmodelc", "SortformerNvidiaLowV2.mlmodelc",
    "SortformerNvidiaHighV2.mlmodelc" };

Names withG2p(Names names)
{
    names.insert(kG2p.begin(), kG2p.end());
    return names;
}

} // namespace

TEST(ModelNames, RequiredSetOfEveryRepositoryWithoutVariant)
{
    const std::map<Repo::Case, Names> expected {
        { Repo::vad, { "silero-vad-unified-256ms-v6.0.0.mlmodelc" } },
        { Repo::parakeet, kAsr },
        { Repo::parakeetV2, kAsr },
        { Repo::parakeetCtc110m, kCtc },
        { Repo::parakeetCtc06b, kCtc },
        { Repo::parakeetEou160, kEou },
        { Repo::parakeetEou320, kEou },
        { Repo::diarizer, kOnlineDiarizer },
        { Repo::kokoro, withG2p({ "kokoro_21_5s.mlmodelc", "kokoro_21_15s.mlmodelc" }) },
        { Repo::sortformer, kSortformerAll },
        { Repo::pocketTts,
            { "cond_step.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder.mlmodelc", "mimi_decoder_v2.mlmodelc",
                "constants_bin" } },
        { Repo::qwen3Asr, kQwenFull },
        { Repo::qwen3AsrInt8, kQwenFull },
        { Repo::multilingualG2p, { "MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc" } },
    };
    ASSERT_EQ(expected.size(), Repo::allCases().size());
    for (const Repo repo : Repo::allCases()) {
        EXPECT_EQ(ModelNames::getRequiredModelNames(repo, std::nullopt), expected.at(repo)) << repo.rawValue();
    }
}

TEST(ModelNames, VariantSelectsOnlyForDiarizerKokoroAndSortformer)
{
    const struct {
        Repo repo;
        std::optional<std::string> variant;
        Names expected;
    } cases[] = {
        { Repo::diarizer, "offline", kOfflineDiarizer },
        { Repo::diarizer, "Offline", kOnlineDiarizer },
        { Repo::diarizer, "offline ", kOnlineDiarizer },
        { Repo::diarizer, "", kOnlineDiarizer },
        { Repo::kokoro, "kokoro_21_5s.mlmodelc", withG2p({ "kokoro_21_5s.mlmodelc" }) },
        // Taken as a file name as is, even when it names no known bundle.
        { Repo::kokoro, "", withG2p({ "" }) },
        { Repo::sortformer, "SortformerNvidiaLowV2.mlmodelc", { "SortformerNvidiaLowV2.mlmodelc" } },
        { Repo::sortformer, "no-such-bundle", { "no-such-bundle" } },
        { Repo::sortformer, "", { "" } },
        { Repo::parakeet, "offline", kAsr },
        { Repo::qwen3AsrInt8, "qwen3_asr_embedding.mlmodelc", kQwenFull },
        { Repo::vad, "kokoro_21_5s.mlmodelc", { "silero-vad-unified-256ms-v6.0.0.mlmodelc" } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelNames::getRequiredModelNames(c.repo, c.variant), c.expected)
            << c.repo.rawValue() << " / \"" << *c.variant << "\"";
    }
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::kokoro, "kokoro_21_5s.mlmodelc").size(), 4u);
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::kokoro, std::nullopt).size(), 5u);
}

TEST(ModelNames, FamilySetsDifferWhereTheyMust)
{
    EXPECT_FALSE(ModelNames::ASR::requiredModels.contains(ModelNames::ASR::vocabularyFile));
    EXPECT_EQ(ModelNames::ASR::vocabulary(Repo::parakeetV2), "parakeet_vocab.json");
    EXPECT_TRUE(ModelNames::Qwen3ASR::requiredModels.contains("qwen3_asr_embedding.mlmodelc"));
    EXPECT_FALSE(ModelNames::Qwen3ASR::requiredModels.contains("qwen3_asr_embeddings.bin"));
    EXPECT_FALSE(ModelNames::PocketTTS::requiredModels.contains(ModelNames::PocketTTS::mimiEncoderFile));
    EXPECT_EQ(ModelNames::PocketTTS::voiceCloningModels, Names { "mimi_encoder.mlmodelc" });
    EXPECT_EQ(ModelNames::OfflineDiarizer::pldaRhoPath, ModelNames::OfflineDiarizer::pldaRhoFile);
}

TEST(ModelNames, SortformerVariantsInOrder)
{
    using Variant = ModelNames::Sortformer::Variant;
    const struct {
        Variant variant;
        const char* name;
        const SortformerConfig* preset;
    } cases[] = {
        { Variant::default_, "SortformerV2", &SortformerConfig::defaultConfig() },
        { Variant::nvidiaLowLatency, "SortformerNvidiaLowV2", &SortformerConfig::nvidiaLowLatency() },
        { Variant::nvidiaHighLatency, "SortformerNvidiaHighV2", &SortformerConfig::nvidiaHighLatency() },
    };
    ASSERT_EQ(Variant::allCases().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Variant::allCases()[i], c.variant);
        EXPECT_EQ(c.variant.name(), c.name);
        EXPECT_EQ(c.variant.fileName(), std::string(c.name) + ".mlmodelc");
        EXPECT_EQ(ModelNames::Sortformer::bundle(c.variant), c.variant.fileName());
        EXPECT_EQ(&c.variant.defaultConfiguration(), c.preset);
        EXPECT_TRUE(c.variant.isCompatible(*c.preset));
    }
    EXPECT_EQ(ModelNames::Sortformer::defaultVariant, Variant::default_);
    EXPECT_EQ(ModelNames::Sortformer::defaultBundle, "SortformerV2.mlmodelc");
    const std::unordered_set<Variant> keys(Variant::allCases().begin(), Variant::allCases().end());
    EXPECT_EQ(keys.size(), 3u);
}

TEST(ModelNames, SortformerBundleForConfiguration)
{
    const auto with = [](SortformerConfig config, auto change) {
        change(config);
        return config;
    };
    const SortformerConfig low = SortformerConfig::nvidiaLowLatency();
    const SortformerConfig high = SortformerConfig::nvidiaHighLatency();
    const struct {
        const char* what;
        SortformerConfig config;
        std::optional<std::string> expected;
    } cases[] = {
        { "default preset", SortformerConfig::defaultConfig(), "SortformerV2.mlmodelc" },
        // Same span as the default preset; only fifoLen tells them apart.
        { "low-latency preset", low, "SortformerNvidiaLowV2.mlmodelc" },
        { "high-latency preset", high, "SortformerNvidiaHighV2.mlmodelc" },
        { "frames moved from chunk to right context",
            with(low, [](auto& c) { c.chunkLen = 2, c.chunkRightContext = 11; }), "SortformerNvidiaLowV2.mlmodelc" },
        { "thresholds and debug mode are free",
            with(high, [](auto& c) { c.debugMode = true, c.predScoreThreshold = 0.5f, c.spkcacheUpdatePeriod = 7; }),
            "SortformerNvidiaHighV2.mlmodelc" },
        { "fifoLen of no preset", with(low, [](auto& c) { c.fifoLen = 41; }), std::nullopt },
        { "spkcacheLen of no preset", with(low, [](auto& c) { c.spkcacheLen = 187; }), std::nullopt },
        { "span one chunk frame longer", with(low, [](auto& c) { c.chunkLen = 7; }), std::nullopt },
        // In 32-bit arithmetic this span would wrap round to the preset's 112.
        { "span beyond 32 bits", with(low, [](auto& c) { c.chunkLen = (1 << 29) + 6; }), std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelNames::Sortformer::bundle(c.config), c.expected) << c.what;
    }
}

TEST(ModelNames, TtsVariants)
{
    using Variant = ModelNames::TTS::Variant;
    ASSERT_EQ(Variant::allCases().size(), 2u);
    EXPECT_EQ(Variant::allCases()[0], Variant::fiveSecond);
    EXPECT_EQ(Variant(Variant::fiveSecond).fileName(), "kokoro_21_5s.mlmodelc");
    EXPECT_EQ(Variant(Variant::fiveSecond).maxDurationSeconds(), 5);
    EXPECT_EQ(Variant(Variant::fifteenSecond).fileName(), "kokoro_21_15s.mlmodelc");
    EXPECT_EQ(Variant(Variant::fifteenSecond).maxDurationSeconds(), 15);
    EXPECT_EQ(ModelNames::TTS::bundle(Variant::fiveSecond), "kokoro_21_5s.mlmodelc");
    EXPECT_EQ(ModelNames::TTS::defaultVariant, Variant::fifteenSecond);
    EXPECT_EQ(ModelNames::TTS::defaultBundle, ModelNames::TTS::bundle(ModelNames::TTS::defaultVariant));
    std::unordered_map<Variant, int> byVariant { { Variant::fiveSecond, 5 }, { Variant::fifteenSecond, 15 } };
    EXPECT_EQ(byVariant.at(Variant::fifteenSecond), 15);
}
