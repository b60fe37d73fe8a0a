/*
 * Tests the vocabulary-boosting pieces: how the rescorer's thresholds depend on vocabulary size,
 * which cache folder each model variant gets, the fields newly built spotters and rescorers start
 * with, the exact bits of the similarity constants, and where VocabularyRescorer::create finds its
 * tokenizer. Two stubs override the spotting and rescoring entry points with fixed, empty answers,
 * so the base-class constructors can be checked without running any model. The folder tests set
 * XDG_DATA_HOME first, so the expected paths depend on that variable and not on the real home.
 */
#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/CtcKeywordSpotter.h"
#include "Murmuro/vocabulary/CtcModels.h"
#include "Murmuro/vocabulary/VocabularyBoostingServices.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

using namespace Murmuro;

namespace {

// Derives from CtcKeywordSpotter only to get a concrete object; spotting returns an empty result,
// so nothing here runs inference.
struct StubSpotter : CtcKeywordSpotter {
    StubSpotter(CtcModels models, int blankId)
        : CtcKeywordSpotter(std::move(models), blankId)
    {
    }
    SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float>, const CustomVocabularyContext&,
        std::optional<float>, const Platform::CancellationToken&) const override
    {
        return {};
    }
};

// Hands the base constructor nullptr as its last argument and answers every token rescore with the
// transcript unchanged and false, so only the state the base constructor sets is under test.
struct StubRescorer : VocabularyRescorer {
    StubRescorer(std::shared_ptr<const CtcKeywordSpotter> spotter, CustomVocabularyContext vocabulary, Config config)
        : VocabularyRescorer(std::move(spotter), std::move(vocabulary), config, nullptr)
    {
    }
    RescoreOutput ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>&,
        const std::vector<std::vector<float>>&, double, float, double, float) const override
    {
        return { transcript, {}, false };
    }
};

} // namespace

TEST(ContextBiasingConstants, VocabulariesOfMoreThanTenTermsNeedCloserMatches)
{
    // The boundary lies between 10 and 11 terms: 0 and 10 get the looser pair, 11 and 500 the
    // tighter one. The streamed term count names the failing case.
    const struct {
        int terms;
        ContextBiasingConstants::VocabSizeConfig expected;
    } cases[] = {
        { 0, { 0.5f, 3.0f } },
        { 10, { 0.5f, 3.0f } },
        { 11, { 0.6f, 2.5f } },
        { 500, { 0.6f, 2.5f } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContextBiasingConstants::rescorerConfig(c.terms), c.expected) << c.terms;
    }
}

TEST(CtcModels, EachVariantHasItsOwnFolderInTheModelCache)
{
    Murmuro::testing::ScopedEnvironment environment;
    // With the data root pinned, each expected folder is that root, then Murmuro/Models, then a
    // name per variant.
    environment.set("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b),
        "/data/home/Murmuro/Models/parakeet-ctc-0.6b-coreml");
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m),
        "/data/home/Murmuro/Models/parakeet-ctc-110m-coreml");
}

TEST(VocabularyBoostingServices, NewSpottersAndRescorersStartWithTheFixedSettings)
{
    CtcModels models;
    models.variant = CtcModelVariant::ctc06b;
    // 1024 is the only value passed in and must come back as blankId; every other field checked
    // below is a constructor default.
    const auto spotter = std::make_shared<StubSpotter>(models, 1024);
    EXPECT_EQ(spotter->logger.category(), "CtcKeywordSpotter");
    EXPECT_EQ(spotter->models, models);
    EXPECT_EQ(spotter->blankId, 1024);
    EXPECT_EQ(spotter->sampleRate, 16000);
    EXPECT_EQ(spotter->maxModelSamples, 240000);
    EXPECT_EQ(spotter->chunkOverlapSamples, 32000);
    EXPECT_FALSE(spotter->debugMode);
    EXPECT_EQ(spotter->temperature, 1.0f);
    EXPECT_EQ(spotter->blankBias, 0.0f);

    CustomVocabularyContext vocabulary;
    vocabulary.terms.push_back({ "Ondaria", {}, {}, {}, {}, "ondaria" });
    // { true, 3 } is the Config; the checks below expect it kept as given, no BK tree built and
    // bkTreeMaxDistance at 3.
    const StubRescorer rescorer(spotter, vocabulary, { true, 3 });
    EXPECT_EQ(rescorer.logger.category(), "VocabularyRescorer");
    EXPECT_EQ(rescorer.spotter, spotter);
    EXPECT_EQ(rescorer.vocabulary, vocabulary);
    EXPECT_EQ(rescorer.config, (VocabularyRescorer::Config { true, 3 }));
    EXPECT_FALSE(rescorer.debugMode);
    EXPECT_FALSE(rescorer.useBKTree);
    EXPECT_EQ(rescorer.bkTree, nullptr);
    EXPECT_EQ(rescorer.bkTreeMaxDistance, 3);

    // The engine's own spotter and rescorer.
    const auto standard = VocabularyBoostingServices::standard();
    // The standard services must supply a spotter factory and report themselves available.
    EXPECT_TRUE(static_cast<bool>(standard.makeSpotter));
    EXPECT_TRUE(standard.isAvailable());
}

TEST(ContextBiasingConstants, ThresholdsAreTheFloatsNearestTheirDecimals)
{
    const struct {
        float value;
        std::uint32_t bits;
    } cases[] = {
        { ContextBiasingConstants::defaultMinSimilarity, 0x3F051EB8 },
        { ContextBiasingConstants::defaultMinCombinedConfidence, 0x3F0A3D71 },
        { ContextBiasingConstants::shortWordSimilarity, 0x3F4CCCCD },
        { ContextBiasingConstants::stopwordSpanSimilarity, 0x3F59999A },
        { ContextBiasingConstants::rescorerConfig(11).minSimilarity, 0x3F19999A },
    };
    for (const auto& c : cases) {
        // bit_cast compares the exact IEEE bits, so a constant that rounds to a neighbouring float
        // fails even when it prints the same. The last case is the minSimilarity that
        // rescorerConfig gives above ten terms.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.value), c.bits) << c.value;
    }
}

TEST(VocabularyRescorer, CreatingLoadsTheTokenizerOfTheGivenOrTheSmallModelsFolder)
{
    using Murmuro::testing::CtcTestModels;
    // The process id keeps concurrent runs apart; remove_all clears whatever a run with the same
    // id left behind.
    const auto home = std::filesystem::temp_directory_path() / ("rescorer-create-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.string());
    CtcTestModels::write(home / "given");
    CustomVocabularyContext vocabulary;
    vocabulary.terms.push_back(CustomVocabularyTerm::make("cat"));
    const auto config = VocabularyRescorer::Config::defaultConfig();

    // An explicit folder is used as given: the tokenizer must come from home/given and encode
    // "cat" as the fixture does.
    const auto rescorer = VocabularyRescorer::create(nullptr, vocabulary, config, home / "given");
    ASSERT_NE(rescorer->ctcTokenizer, nullptr);
    EXPECT_EQ(rescorer->ctcTokenizer->encode("cat"), CtcTestModels::idsOf("cat"));
    EXPECT_EQ(rescorer->vocabulary, vocabulary);
    EXPECT_EQ(rescorer->config, config);
    EXPECT_FALSE(rescorer->useBKTree);
    EXPECT_EQ(rescorer->bkTree, nullptr);

    // With no folder given, create looks in the small variant's default cache, still empty here,
    // so loading the tokenizer throws. Once test models are written there, the same call succeeds.
    EXPECT_THROW(VocabularyRescorer::create(nullptr, vocabulary, config), CtcTokenizer::Error);
    CtcTestModels::write(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m));
    EXPECT_NE(VocabularyRescorer::create(nullptr, vocabulary, config)->ctcTokenizer, nullptr);
    // An ASSERT failure above skips this cleanup; the remove_all at the start covers that on the
    // next run.
    std::filesystem::remove_all(home);
}
