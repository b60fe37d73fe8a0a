/*
 * Checks `TtsModels::download` against model packages written into a sandbox. When packages are
 * already in the Kokoro folder, it loads them without any hub request and warms up each variant.
 * Each warm-up is logged as "Warm-up completed for <label> in <seconds>s". The fixture writes
 * warm-up-checking packages built from a token count, a width and a phase count; a wrong warm-up
 * input logs an error, which the tests treat as a failure. Hub listing failures must propagate as
 * exceptions.
 */
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Murmuro::ModelNames;
using Murmuro::TtsModels;
using Variant = Murmuro::ModelNames::TTS::Variant;

class TtsModelsTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    // Writes both variant packages: 124 tokens, width 256 and 9 phases for five seconds; 249
    // tokens, width 128 and 9 phases for fifteen. It also writes the grapheme-to-phoneme files, so
    // no download is needed.
    void writeCheckingPackages()
    {
        KokoroFoundationTesting::writeWarmUpCheckingPackage(kokoroFolder() / Variant(Variant::fiveSecond).fileName(),
            124, 256, 9, KokoroFoundationTesting::kokoroInputs(124, 256));
        KokoroFoundationTesting::writeWarmUpCheckingPackage(kokoroFolder() / Variant(Variant::fifteenSecond).fileName(),
            249, 128, 9, KokoroFoundationTesting::kokoroInputs(249, 128));
        placeGraphemeToPhonemeFiles();
    }

    // The variant labels of the warm-up timing lines, in log order.
    static std::vector<std::string> warmUpOrder(const Murmuro::testing::SystemLogRecorder& log)
    {
        std::vector<std::string> labels;
        for (const auto& line : log.lines()) {
            // Any error line fails the test, so `warmUpOrder` also asserts that every warm-up
            // input matched what the package expects.
            EXPECT_NE(line.type, Murmuro::AppLogger::SystemLogType::error) << line.message;
            if (line.message.starts_with("Warm-up completed for ")) {
                EXPECT_THAT(
                    line.message, ::testing::MatchesRegex("Warm-up completed for [0-9]+s in [0-9]+\\.[0-9][0-9]s"));
                // Offset 22 is the length of "Warm-up completed for ". For "Warm-up completed for
                // 15s in 0.12s", the text up to the next space is "15s".
                labels.push_back(line.message.substr(22, line.message.find(' ', 22) - 22));
            }
        }
        return labels;
    }
};

TEST_F(TtsModelsTests, WithoutVariantsBothLoadAndTheFiveSecondModelWarmsUpFirst)
{
    writeCheckingPackages();
    // No set and an empty set both mean "all variants", and both must warm up the five-second
    // model first.
    for (const auto& variants : { std::optional<std::set<Variant>>(), std::optional(std::set<Variant>()) }) {
        Murmuro::testing::SystemLogRecorder log("TtsModels");
        const TtsModels models = TtsModels::download(variants);
        EXPECT_EQ(models.availableVariants(), (std::set<Variant> { Variant::fiveSecond, Variant::fifteenSecond }));
        EXPECT_NE(models.model(Variant::fiveSecond), nullptr);
        EXPECT_EQ(warmUpOrder(log), (std::vector<std::string> { "5s", "15s" }));
    }
    // Every file was already on disk, so the loopback hub must see no request.
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

TEST_F(TtsModelsTests, AnExplicitSetIsLoadedInFileNameOrderWithTheFifteenSecondModelFirst)
{
    writeCheckingPackages();
    Murmuro::testing::SystemLogRecorder log("TtsModels");
    const TtsModels models = TtsModels::download(
        std::set<Variant> { Variant::fiveSecond, Variant::fifteenSecond }, "someone/else", std::nullopt);
    EXPECT_EQ(models.kokoroModels().size(), 2u);
    // An explicit set follows file-name order, and "kokoro_21_15s" sorts before "kokoro_21_5s"
    // because '1' < '5'.
    EXPECT_EQ(warmUpOrder(log), (std::vector<std::string> { "15s", "5s" }));
    // The repository argument changes nothing: the Kokoro folder served.
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

TEST_F(TtsModelsTests, OneVariantNeedsOnlyItsOwnPackageAndAnotherBaseDirectoryIsHonoured)
{
    // Packages live under the given base directory's `Models/kokoro`, not the default Kokoro
    // folder.
    const std::filesystem::path base = sandbox_ / "elsewhere";
    KokoroFoundationTesting::writeWarmUpCheckingPackage(base / "Models" / "kokoro" / "kokoro_21_15s.mlmodelc", 249, 128,
        9, KokoroFoundationTesting::kokoroInputs(249, 128));
    // The grapheme-to-phoneme entries are created as empty directories, which is enough to count
    // as present here.
    for (const char* name : { "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json" }) {
        std::filesystem::create_directories(base / "Models" / "kokoro" / name);
    }
    Murmuro::testing::SystemLogRecorder log("TtsModels");
    const TtsModels models
        = TtsModels::download(std::set<Variant> { Variant::fifteenSecond }, "Ondaria/kokoro-82m-coreml", base);
    EXPECT_EQ(models.availableVariants(), std::set<Variant> { Variant::fifteenSecond });
    EXPECT_EQ(models.model(Variant::fiveSecond), nullptr);
    EXPECT_EQ(warmUpOrder(log), std::vector<std::string> { "15s" });
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

// The failing package makes the warm-up prediction throw. `download` logs the error, still logs
// the timing line and returns the model.
TEST_F(TtsModelsTests, AFailedWarmUpIsAWarningAndTheModelIsStillReturned)
{
    KokoroFoundationTesting::writeFailingPackage(kokoroFolder() / "kokoro_21_5s.mlmodelc", 124, 256);
    placeGraphemeToPhonemeFiles();
    Murmuro::testing::SystemLogRecorder log("TtsModels");
    const TtsModels models = TtsModels::download(std::set<Variant> { Variant::fiveSecond });
    EXPECT_NE(models.model(Variant::fiveSecond), nullptr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, Murmuro::AppLogger::SystemLogType::error);
    EXPECT_THAT(lines[0].message, ::testing::StartsWith("Warm-up prediction failed for variant 5s: "));
    EXPECT_THAT(lines[0].message, ::testing::HasSubstr("stand-in failure"));
    EXPECT_THAT(lines[1].message, ::testing::StartsWith("Warm-up completed for 5s in "));
}

// The phase count expected by each package follows the model's declared `random_phases` shape.
// With no declared inputs, the 5-second model gets 124 tokens, width 256 and 9 phases. A declared
// 1×3×5 shape gives 15 phases. A shape with a -1 dimension gives 1.
TEST_F(TtsModelsTests, TheWarmUpPhasesFollowTheDeclaredShapeElseOneByNine)
{
    struct PhasesCase {
        const char* label;
        std::vector<Platform::ml::FeatureDescription> inputs;
        std::int64_t tokens;
        std::int64_t width;
        std::int64_t phases;
    };
    auto declared = [](Platform::ml::MultiArray::Shape shape) {
        auto inputs = KokoroFoundationTesting::kokoroInputs(30, 8);
        inputs.push_back({ .name = "random_phases", .shape = std::move(shape) });
        return inputs;
    };
    const PhasesCase cases[] = {
        { "undescribed model", {}, 124, 256, 9 },
        { "declared", declared({ 1, 3, 5 }), 30, 8, 15 },
        { "any-size dimension", declared({ 1, -1 }), 30, 8, 1 },
    };
    placeGraphemeToPhonemeFiles();
    for (const auto& c : cases) {
        // Each case writes a fresh package, so the previous case's expectations cannot linger.
        std::filesystem::remove_all(kokoroFolder() / "kokoro_21_5s.mlmodelc");
        KokoroFoundationTesting::writeWarmUpCheckingPackage(
            kokoroFolder() / "kokoro_21_5s.mlmodelc", c.tokens, c.width, c.phases, c.inputs);
        Murmuro::testing::SystemLogRecorder log("TtsModels");
        TtsModels::download(std::set<Variant> { Variant::fiveSecond });
        for (const auto& line : log.lines()) {
            EXPECT_NE(line.type, Murmuro::AppLogger::SystemLogType::error) << c.label << ": " << line.message;
        }
    }
}

TEST_F(TtsModelsTests, LoadingFailuresReachTheCaller)
{
    // The listing of the Kokoro repository answers 500, and a second listing request gets 500 too.
    hub_.script(Murmuro::testing::LoopbackHub::listingPath(kokoroRepo),
        Murmuro::testing::LoopbackHub::Reply::withStatus(500, "[]"));
    hub_.script(Murmuro::testing::LoopbackHub::listingPath(kokoroRepo),
        Murmuro::testing::LoopbackHub::Reply::withStatus(500, "[]"));
    EXPECT_ANY_THROW(TtsModels::download(std::set<Variant> { Variant::fiveSecond }));
    // A failed download must leave no partial package behind.
    EXPECT_FALSE(std::filesystem::exists(kokoroFolder() / "kokoro_21_5s.mlmodelc"));
}

} // namespace
