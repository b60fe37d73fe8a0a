/*
 * Checks how KokoroModelCache hands out Kokoro models. Preloaded models registered in memory are
 * answered without disk or hub access, while an absent variant is loaded from a sandbox package on
 * first request and logged. Each test builds its own cache and reads the "KokoroModelCache" log
 * through log_, so the expected messages also fix the load order. A failed load must leave earlier
 * models in place, and the synthesizer's free functions must reach whichever cache a context
 * binding installs.
 */
#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizerModels.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gtest/gtest.h>

namespace {

using KokoroFoundationTesting::describedKokoroModel;
using Murmuro::KokoroModelCache;
using Murmuro::TtsModels;
using Variant = Murmuro::ModelNames::TTS::Variant;

class KokoroModelCacheTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    // Writes a package declaring `tokens` as its token length and `width` as its reference width
    // under the variant's own file name, then places the grapheme-to-phoneme files as well.
    void writePackage(Variant variant, std::int64_t tokens, std::int64_t width)
    {
        KokoroFoundationTesting::writeWarmUpCheckingPackage(kokoroFolder() / variant.fileName(), tokens, width, 9,
            KokoroFoundationTesting::kokoroInputs(tokens, width));
        placeGraphemeToPhonemeFiles();
    }

    Murmuro::testing::SystemLogRecorder log_ { "KokoroModelCache" };
};

TEST_F(KokoroModelCacheTests, ARegisteredFifteenSecondModelAnswersWithoutLoadingAnything)
{
    KokoroModelCache cache;
    const auto model = describedKokoroModel(249, 128);
    cache.registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, model } }));
    EXPECT_EQ(cache.referenceEmbeddingDimension(), 128);
    EXPECT_EQ(cache.tokenLength(Variant::fifteenSecond), 249);
    EXPECT_EQ(cache.model(Variant::fifteenSecond), model);
    // Loading a variant that is already registered must neither log nor ask the model hub for any
    // path.
    cache.loadModelsIfNeeded(std::set<Variant> { Variant::fifteenSecond });
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

TEST_F(KokoroModelCacheTests, AMissingVariantIsLoadedOnDemandAndReported)
{
    writePackage(Variant::fiveSecond, 124, 128);
    KokoroModelCache cache;
    cache.registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, describedKokoroModel(249, 128) } }));
    const auto model = cache.model(Variant::fiveSecond);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(cache.tokenLength(Variant::fiveSecond), 124);
    // The ready list names 15s first, although 5s was loaded after it.
    EXPECT_EQ(log_.messages(),
        (std::vector<std::string> { "Loaded Kokoro 5s model from cache", "Kokoro models ready: [15s, 5s]" }));
    // A second request returns the same pointer, so the loaded model is kept rather than loaded
    // again.
    EXPECT_EQ(cache.model(Variant::fiveSecond), model);
}

TEST_F(KokoroModelCacheTests, NoSetOrAnEmptySetLoadsBothVariants)
{
    writePackage(Variant::fiveSecond, 124, 64);
    writePackage(Variant::fifteenSecond, 249, 32);
    // An absent set and an empty set both mean every variant. A fresh cache on each pass keeps the
    // first pass from satisfying the second.
    for (const auto& variants : { std::optional<std::set<Variant>>(), std::optional(std::set<Variant>()) }) {
        log_.clear();
        KokoroModelCache cache;
        cache.loadModelsIfNeeded(variants);
        EXPECT_EQ(log_.messages(),
            (std::vector<std::string> { "Loaded Kokoro 5s model from cache", "Loaded Kokoro 15s model from cache",
                "Kokoro models ready: [15s, 5s]" }));
        // The reference dimension comes from the 15s package (32), not the 5s one (64).
        EXPECT_EQ(cache.referenceEmbeddingDimension(), 32);
        EXPECT_EQ(cache.tokenLength(Variant::fifteenSecond), 249);
    }
}

TEST_F(KokoroModelCacheTests, RegisteringAgainReplacesTheModelButNotTheReferenceDimension)
{
    KokoroModelCache cache;
    cache.registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, describedKokoroModel(249, 128) } }));
    const auto replacement = describedKokoroModel(100, 64);
    cache.registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, replacement } }));
    EXPECT_EQ(cache.model(Variant::fifteenSecond), replacement);
    EXPECT_EQ(cache.tokenLength(Variant::fifteenSecond), 100);
    // The dimension fixed by the first registration (128) survives, while the model and token
    // length follow the replacement (100).
    EXPECT_EQ(cache.referenceEmbeddingDimension(), 128);
}

TEST_F(KokoroModelCacheTests, TheReferenceDimensionOfAnEmptyCacheLoadsOnlyTheFifteenSecondModel)
{
    writePackage(Variant::fifteenSecond, 249, 96);
    KokoroModelCache cache;
    // Asking only for the dimension loads just the 15s package, so no 5s line is logged.
    EXPECT_EQ(cache.referenceEmbeddingDimension(), 96);
    EXPECT_EQ(log_.messages(),
        (std::vector<std::string> { "Loaded Kokoro 15s model from cache", "Kokoro models ready: [15s]" }));
}

TEST_F(KokoroModelCacheTests, AFailedLoadLeavesTheCacheAsItWas)
{
    KokoroModelCache cache;
    const auto model = describedKokoroModel(249, 128);
    cache.registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, model } }));
    // An empty hub listing leaves the loader nothing to find, so the 5s load fails.
    hub_.setListing(kokoroRepo, "", "[]");
    EXPECT_ANY_THROW(cache.model(Variant::fiveSecond));
    // Failing a second time shows the failed load was not kept as an entry.
    EXPECT_ANY_THROW(cache.model(Variant::fiveSecond));
    EXPECT_EQ(cache.model(Variant::fifteenSecond), model);
    // Nothing is logged, since no load finished.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(KokoroModelCacheTests, TheSynthesizerReachesTheBoundCache)
{
    writePackage(Variant::fiveSecond, 50, 16);
    const auto cache = std::make_shared<KokoroModelCache>();
    // While `binding` lives, it installs `cache` in the synthesizer's context, so the calls below
    // go through it.
    const Murmuro::KokoroSynthesizer::Context::Binding binding({ .modelCache = cache });
    Murmuro::KokoroSynthesizer::loadModel(Variant::fiveSecond);
    EXPECT_EQ(log_.messages(),
        (std::vector<std::string> { "Loaded Kokoro 5s model from cache", "Kokoro models ready: [5s]" }));
    EXPECT_EQ(Murmuro::KokoroSynthesizer::tokenLength(Variant::fiveSecond), 50);
    EXPECT_EQ(Murmuro::KokoroSynthesizer::model(Variant::fiveSecond), cache->model(Variant::fiveSecond));
}

TEST_F(KokoroModelCacheTests, DirectorySizeCountsEveryRegularFileBelowIncludingHiddenOnes)
{
    const std::filesystem::path package = sandbox_ / "package.mlmodelc";
    std::filesystem::create_directories(package / "weights" / ".hidden");
    std::ofstream(package / "model.pt") << std::string(100, 'x');
    std::ofstream(package / ".meta") << std::string(7, 'x');
    std::ofstream(package / "weights" / ".hidden" / "blob") << std::string(1000, 'x');
    // 100 + 7 + 1000 = 1107 bytes. Hidden files and files inside hidden directories count, and the
    // directories themselves add nothing.
    EXPECT_EQ(Murmuro::KokoroSynthesizer::directorySize(package), 1107);
    // A path that does not exist counts as 0 bytes rather than throwing.
    EXPECT_EQ(Murmuro::KokoroSynthesizer::directorySize(sandbox_ / "missing"), 0);
}

} // namespace
