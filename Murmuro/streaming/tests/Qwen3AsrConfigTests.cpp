/*
 * Checks Qwen3AsrConfig's language table, where fromRawValue matches only the exact lowercase
 * codes and from also accepts other letter cases and English names. It also checks the prompt ids
 * that Qwen3AsrManager::buildPromptTokens lays out, the end-of-generation id set, and the messages
 * of Qwen3AsrError.
 */
#include "Murmuro/streaming/Qwen3AsrConfig.h"
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Murmuro/streaming/Qwen3AsrManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using Murmuro::Qwen3AsrConfig;
using Murmuro::Qwen3AsrError;
using Murmuro::Qwen3AsrManager;
using Language = Qwen3AsrConfig::Language;

TEST(Qwen3Languages, RawValuesAreExactWhileParsingIsLenient)
{
    struct Case {
        std::string text;
        std::optional<Language> byRawValue;
        std::optional<Language> parsed;
    };
    // from accepts codes and English names in any letter case, but rejects region tags,
    // surrounding spaces, names outside the table and the empty string; fromRawValue accepts only
    // the exact lowercase code.
    const std::vector<Case> cases {
        { "en", Language::english, Language::english },
        { "EN", std::nullopt, Language::english },
        { "ENGLISH", std::nullopt, Language::english },
        { "ZH", std::nullopt, Language::chinese },
        { "YUE", std::nullopt, Language::cantonese },
        { "cantonese", std::nullopt, Language::cantonese },
        { "fil", Language::filipino, Language::filipino },
        { "Filipino", std::nullopt, Language::filipino },
        { "mk", Language::macedonian, Language::macedonian },
        { "zh-CN", std::nullopt, std::nullopt },
        { " en", std::nullopt, std::nullopt },
        { "en-US", std::nullopt, std::nullopt },
        { "Mandarin", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qwen3AsrConfig::fromRawValue(c.text), c.byRawValue) << c.text;
        EXPECT_EQ(Qwen3AsrConfig::from(c.text), c.parsed) << c.text;
    }
}

TEST(Qwen3Languages, ThirtyInDeclarationOrderEachFoundByItsNames)
{
    const auto& all = Qwen3AsrConfig::allLanguages();
    // Thirty languages with distinct raw values, each found again both by its raw value and by its
    // English name.
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.front(), Language::chinese);
    EXPECT_EQ(all.back(), Language::romanian);
    std::set<std::string> rawValues;
    for (const Language language : all) {
        rawValues.insert(Qwen3AsrConfig::rawValue(language));
        EXPECT_EQ(Qwen3AsrConfig::fromRawValue(Qwen3AsrConfig::rawValue(language)), language);
        EXPECT_EQ(Qwen3AsrConfig::from(Qwen3AsrConfig::englishName(language)), language);
    }
    EXPECT_EQ(rawValues.size(), 30u);
    EXPECT_EQ(Qwen3AsrConfig::rawValue(Language::cantonese), "yue");
    EXPECT_EQ(Qwen3AsrConfig::englishName(Language::persian), "Persian");
}

TEST(Qwen3Prompt, HoldsTheInstructionAndOnePlaceholderPerAudioVector)
{
    // No language and no audio vectors gives 15 fixed ids. The two ids that enclose the audio
    // placeholders in a longer prompt, 151669 and 151670, sit next to each other here.
    EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(0, std::nullopt),
        (std::vector<std::int32_t> {
            151644, 8948, 198, 151645, 198, 151644, 872, 198, 151669, 151670, 151645, 198, 151644, 77091, 198 }));

    const auto english = Qwen3AsrManager::buildPromptTokens(13, Language::english);
    // English with 13 vectors gives 36 ids: 15 fixed ids, plus 8 instruction ids at positions 3 to
    // 10, plus 13 placeholders at positions 17 to 29.
    ASSERT_EQ(english.size(), 36u);
    EXPECT_EQ(std::vector<std::int32_t>(english.begin() + 3, english.begin() + 11),
        (std::vector<std::int32_t> { 3246, 56541, 279, 7461, 311, 6364, 1467, 13 }));
    EXPECT_EQ(std::vector<std::int32_t>(english.begin() + 11, english.begin() + 17),
        (std::vector<std::int32_t> { 151645, 198, 151644, 872, 198, 151669 }));
    EXPECT_EQ(
        std::vector<std::int32_t>(english.begin() + 17, english.begin() + 30), std::vector<std::int32_t>(13, 151676));
    EXPECT_EQ(std::vector<std::int32_t>(english.end() - 6, english.end()),
        (std::vector<std::int32_t> { 151670, 151645, 198, 151644, 77091, 198 }));

    EXPECT_EQ(Qwen3AsrConfig::instructionTokens(Language::macedonian),
        (std::vector<std::int32_t> { 3246, 56541, 279, 7461, 311, 17067, 103881, 1467, 13 }));
    // Cantonese's instruction takes 9 ids, so 15 + 9 = 24 ids come before the 7 placeholders.
    EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(7, Language::cantonese).size(), 24u + 7u);
    for (const Language language : Qwen3AsrConfig::allLanguages()) {
        const bool twoIds = language == Language::cantonese || language == Language::macedonian;
        // Only Cantonese and Macedonian take a ninth instruction id; every other language takes
        // eight.
        EXPECT_EQ(Qwen3AsrConfig::instructionTokens(language).size(), twoIds ? 9u : 8u);
    }
}

TEST(Qwen3AsrConfig, GenerationEndsOnEitherEndIdButNotOnATurnStart)
{
    EXPECT_EQ(Qwen3AsrConfig::eosTokenIds, (std::set<std::int64_t> { 151645, 151643 }));
    // The turn-start id must not end generation.
    EXPECT_EQ(Qwen3AsrConfig::eosTokenIds.count(Qwen3AsrConfig::imStartTokenId), 0u);
}

TEST(Qwen3AsrError, DescriptionsPutTheDetailAfterTheirPrefix)
{
    EXPECT_STREQ(Qwen3AsrError::modelNotFound("vocab.json").what(), "Qwen3-ASR model not found: vocab.json");
    EXPECT_STREQ(Qwen3AsrError::encoderFailed("x").what(), "Audio encoder failed: x");
    EXPECT_STREQ(Qwen3AsrError::decoderFailed("x").what(), "Decoder failed: x");
    EXPECT_STREQ(Qwen3AsrError::generationFailed("x").what(), "Generation failed: x");
    EXPECT_STREQ(Qwen3AsrError::invalidVocabulary().what(), "Invalid vocabulary file");
    // detail() keeps only the text after the prefix, and errors of different kinds with the same
    // detail compare unequal.
    EXPECT_EQ(Qwen3AsrError::generationFailed("x").detail(), "x");
    EXPECT_FALSE(Qwen3AsrError::generationFailed("x") == Qwen3AsrError::decoderFailed("x"));
}
