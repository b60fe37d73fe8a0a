/*
 * Checks how voice embeddings are parsed, loaded, cached and validated. The parser picks one float
 * vector out of several JSON shapes, depending on the phoneme count. `fetchVoiceEmbeddingData`
 * reads a voice's file once and reuses the cached payload for later lengths. It falls back to the
 * recommended voice `af_heart` when a voice is missing or unusable, and throws when the vector
 * width is wrong. Caches are process-wide, so the fixture clears them around every test.
 */
#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizerVoices.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Murmuro::AppLogger;
using Murmuro::KokoroSynthesizer::fetchVoiceEmbeddingData;
using Murmuro::KokoroSynthesizer::parseVoiceEmbeddingVector;
using Vector = std::vector<float>;

// Parses the text as JSON and asks for the vector for `voice` at `phonemeCount`. The default voice
// name matters for objects keyed by the voice.
std::optional<Vector> parsedVoiceVector(const std::string& json, int phonemeCount, const std::string& voice = "af_x")
{
    return parseVoiceEmbeddingVector(nlohmann::json::parse(json), voice, phonemeCount);
}

TEST(VoiceEmbeddingParsingTests, EachFileShapeYieldsItsVector)
{
    struct ShapeCase {
        const char* json;
        int phonemeCount;
        std::optional<Vector> expected;
    };
    // Order of preference for an object: an "embedding" number array, then the member named after
    // the voice, then the numeric key closest at or below the phoneme count, then any number
    // array. For {"40","60"}, 50 gives 40, 60 and 1000 give 60, and "+40" parses as 40. Arrays
    // with a non-number or a value outside float range are skipped. Nothing usable gives
    // `nullopt`.
    const ShapeCase cases[] = {
        { "[1, 2.5, -3]", 10, Vector { 1, 2.5, -3 } },
        { "[]", 10, Vector {} },
        { R"({"embedding": [4, 5], "af_x": [6]})", 10, Vector { 4, 5 } },
        { R"({"embedding": "none", "af_x": [6], "40": [7]})", 10, Vector { 6 } },
        { R"({"embedding": {"a": [1]}, "40": [40], "60": [60]})", 50, Vector { 40 } },
        { R"({"40": [40], "60": [60]})", 60, Vector { 60 } },
        { R"({"40": [40], "60": [60]})", 1000, Vector { 60 } },
        { R"({"+40": [40], "60": [60]})", 45, Vector { 40 } },
        { R"({"40 ": [40], "60": [60], "70": [70]})", 65, Vector { 60 } },
        { R"({"-5": [-5], "3": [3]})", 0, Vector { -5 } },
        { R"({"40": [40], "60": [1, "x"]})", 100, Vector { 40 } },
        { R"({"40": "x", "other": [9, 9]})", 100, Vector { 9, 9 } },
        { R"({"a": [[1, 2]], "b": null})", 10, std::nullopt },
        { "[1, null]", 10, std::nullopt },
        // Beyond float range: infinity must never reach the model.
        { "[1e300, 0.5]", 10, std::nullopt },
        { "[-1e39]", 10, std::nullopt },
        { R"({"embedding": [1e300], "af_x": [6]})", 10, Vector { 6 } },
        { R"({"40": [3.4e38], "60": [1e39]})", 100, Vector { 3.4e38f } },
        { "[[1, 2]]", 10, std::nullopt },
        { "{}", 10, std::nullopt },
        { R"("text")", 10, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsedVoiceVector(c.json, c.phonemeCount), c.expected) << c.json << " @ " << c.phonemeCount;
    }
}

TEST(VoiceEmbeddingParsingTests, BelowEveryTableKeyAnyNumberArrayMemberIsTaken)
{
    // 30 is below both keys 40 and 60, so either array may be returned.
    const auto vector = parsedVoiceVector(R"({"40": [40], "60": [60]})", 30);
    ASSERT_TRUE(vector.has_value());
    EXPECT_TRUE(*vector == Vector { 40 } || *vector == Vector { 60 });
}

class VoiceEmbeddingTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    // Voice caches outlive a test, so they are cleared before and after each one; otherwise one
    // test's voices would satisfy another's.
    VoiceEmbeddingTests() { Murmuro::KokoroSynthesizer::resetVoiceEmbeddingCaches(); }
    ~VoiceEmbeddingTests() override { Murmuro::KokoroSynthesizer::resetVoiceEmbeddingCaches(); }

    std::filesystem::path voicesFolder() const { return kokoroFolder() / "voices"; }

    void writeVoice(const std::string& voice, const std::string& json) const
    {
        Murmuro::testing::writeFile(voicesFolder() / (voice + ".json"), json);
    }

    static std::string modelNotFoundText(const std::function<void()>& operation)
    {
        try {
            operation();
        } catch (const Murmuro::TTSError& error) {
            EXPECT_EQ(error.kind(), Murmuro::TTSErrorKind::modelNotFound);
            return error.what();
        }
        ADD_FAILURE() << "no error";
        return {};
    }

    // The first path tried for a voice is relative to the working directory. It appears in the
    // error when nothing at all is found.
    static std::filesystem::path firstCandidate(const std::string& voice)
    {
        return std::filesystem::current_path() / "voices" / (voice + ".json");
    }

    Murmuro::testing::SystemLogRecorder log_ { "KokoroSynthesizer" };
};

TEST_F(VoiceEmbeddingTests, TheFirstRequestReadsTheFileAndLaterOnesReuseIt)
{
    writeVoice("af_sky", "[3, 4]");
    // Arguments are the voice, the phoneme count used to pick a table entry, and the required
    // vector width. For [3, 4] the L2 norm is √(9+16) = 5.
    const auto loaded = fetchVoiceEmbeddingData("af_sky", 20, 2);
    EXPECT_EQ(loaded.voiceID, "af_sky");
    EXPECT_EQ(loaded.vector, (Vector { 3, 4 }));
    EXPECT_FLOAT_EQ(loaded.l2Norm, 5.0f);
    // The file is deleted, so the next two calls can only succeed from the cache.
    std::filesystem::remove(voicesFolder() / "af_sky.json");

    const auto again = fetchVoiceEmbeddingData("af_sky", 20, 2);
    // A different phoneme count still reuses the cached payload; it does not reread the file.
    const auto otherLength = fetchVoiceEmbeddingData("af_sky", 21, 2);
    EXPECT_EQ(again, loaded);
    EXPECT_EQ(otherLength.vector, loaded.vector);
    // One info line for the load, then one debug line per reuse, each with width and norm to three
    // decimals.
    EXPECT_EQ(log_.lines(),
        (std::vector<Murmuro::testing::SystemLogRecorder::Line> {
            { AppLogger::SystemLogType::info, "Loaded voice embedding: af_sky, dim=2, l2norm=5.000" },
            { AppLogger::SystemLogType::debug, "Reusing cached voice embedding: af_sky, dim=2, l2norm=5.000" },
            { AppLogger::SystemLogType::debug, "Reusing cached voice embedding: af_sky, dim=2, l2norm=5.000" },
        }));
    EXPECT_TRUE(Murmuro::KokoroSynthesizer::isVoiceEmbeddingPayloadCached("af_sky"));
    EXPECT_EQ(Murmuro::KokoroSynthesizer::cachedVoiceEmbeddingVector({ "af_sky", 21 }), (Vector { 3, 4 }));
}

TEST_F(VoiceEmbeddingTests, AVoiceWithoutAUsableFileFallsBackToTheRecommendedVoice)
{
    writeVoice("af_heart", R"({"10": [1, 0], "20": [0, 1]})");
    writeVoice("am_empty", R"({"name": "nothing here"})");
    // The missing voice falls back to af_heart. At phoneme count 15 the largest key not above it
    // is "10", giving [1, 0].
    const auto missing = fetchVoiceEmbeddingData("am_nobody", 15, 2);
    EXPECT_EQ(missing.voiceID, "af_heart");
    EXPECT_EQ(missing.vector, (Vector { 1, 0 }));
    const auto messages = log_.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_THAT(messages[0],
        ::testing::StartsWith("Failed to load voice embedding for am_nobody: Model Voice embedding "
                              "unavailable for am_nobody; checked paths: "));
    EXPECT_EQ(messages[1], "Voice embedding for am_nobody not found; falling back to af_heart");
    EXPECT_EQ(messages[2], "Loaded voice embedding: af_heart, dim=2, l2norm=1.000");

    log_.clear();
    // am_empty's file exists but has no usable vector, so it also falls back. At 25, key "20"
    // gives [0, 1].
    EXPECT_EQ(fetchVoiceEmbeddingData("am_empty", 25, 2).vector, (Vector { 0, 1 }));
    EXPECT_EQ(log_.messages().front(),
        "Voice embedding payload lacked usable vector for am_empty at " + (voicesFolder() / "am_empty.json").string());
}

TEST_F(VoiceEmbeddingTests, AnInvalidVoiceIdFallsBackWithoutBecomingAPath)
{
    writeVoice("af_heart", "[1]");
    // A file the id would reach if it were used as a path.
    Murmuro::testing::writeFile(sandbox_ / "home" / ".cache" / "x.json", "[7]");
    const auto embedding = fetchVoiceEmbeddingData("../../../x", 5, 1);
    EXPECT_EQ(embedding.voiceID, "af_heart");
    EXPECT_EQ(embedding.vector, Vector { 1 });
    const auto messages = log_.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Failed to load voice embedding for ../../../x: not a valid voice identifier");
    EXPECT_EQ(messages[1], "Voice embedding for ../../../x not found; falling back to af_heart");
    // The rejected id is never added to the payload cache.
    EXPECT_FALSE(Murmuro::KokoroSynthesizer::isVoiceEmbeddingPayloadCached("../../../x"));
}

TEST_F(VoiceEmbeddingTests, WithoutTheRecommendedVoiceEveryTriedVoiceIsNamed)
{
    // With no af_heart file either, the error names the first path tried for af_heart.
    EXPECT_EQ(modelNotFoundText([] { fetchVoiceEmbeddingData("af_heart", 5, 2); }),
        "Model Voice embedding unavailable for af_heart; checked " + firstCandidate("af_heart").string()
            + " not found");
    writeVoice("af_heart", R"({"x": "y"})");
    // With af_heart present but unusable, both tried voices are named along with af_heart's file
    // path.
    EXPECT_EQ(modelNotFoundText([] { fetchVoiceEmbeddingData("bm_lewis", 5, 2); }),
        "Model Voice embedding unavailable for bm_lewis, af_heart; checked "
            + (voicesFolder() / "af_heart.json").string() + " not found");
}

TEST_F(VoiceEmbeddingTests, AVectorOfTheWrongWidthFailsWithoutFallingBack)
{
    writeVoice("af_heart", "[1, 2]");
    writeVoice("af_short", "[1]");
    writeVoice("af_none", "[]");
    // A vector of the wrong width is an error, not a reason to fall back, even though af_heart
    // would fit.
    EXPECT_EQ(modelNotFoundText([] { fetchVoiceEmbeddingData("af_short", 5, 2); }),
        "Model Voice embedding for af_short has unexpected length (expected 2, got 1) not found");
    EXPECT_EQ(modelNotFoundText([] { fetchVoiceEmbeddingData("af_none", 5, 2); }),
        "Model Voice embedding for af_none has unexpected length (expected 2, got 0) not found");
    // af_gone is missing, so it falls back to af_heart, whose 2 values fail the width of 3. The
    // error names af_heart.
    EXPECT_EQ(modelNotFoundText([] { fetchVoiceEmbeddingData("af_gone", 5, 3); }),
        "Model Voice embedding for af_heart has unexpected length (expected 3, got 2) not found");
}

TEST_F(VoiceEmbeddingTests, AnUnreadableFileIsReportedAndLaterCandidatesAreNotTried)
{
    writeVoice("af_heart", "[1, 1]");
    writeVoice("af_broken", "[1, 2");
    // Malformed JSON is logged as a load failure for af_broken, and the result comes from
    // af_heart.
    const auto embedding = fetchVoiceEmbeddingData("af_broken", 5, 2);
    EXPECT_EQ(embedding.voiceID, "af_heart");
    EXPECT_THAT(log_.messages().front(), ::testing::StartsWith("Failed to load voice embedding for af_broken: "));
    EXPECT_FALSE(Murmuro::KokoroSynthesizer::isVoiceEmbeddingPayloadCached("af_broken"));
}

TEST_F(VoiceEmbeddingTests, PreparationFetchesOneVectorPerDistinctInputLength)
{
    writeVoice("af_bella", R"({"3": [3, 3], "5": [5, 5]})");
    // Input lengths are 3, 5 and 3, so two distinct lengths, and therefore two fetches, are
    // expected.
    std::vector<Murmuro::ChunkEntry> entries(3);
    entries[0].inputIds = { 0, 1, 0 };
    entries[1].inputIds = { 0, 1, 2, 3, 0 };
    entries[2].inputIds = { 0, 2, 0 };
    const auto prepared = Murmuro::KokoroSynthesizer::prepareVoiceEmbeddingCache("af_bella", entries, 2);
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared.at(3).vector, (Vector { 3, 3 }));
    EXPECT_EQ(prepared.at(5).vector, (Vector { 5, 5 }));
    // af_bella's vectors hold 2 values, so asking for width 4 throws.
    EXPECT_THROW(Murmuro::KokoroSynthesizer::prepareVoiceEmbeddingCache("af_bella", entries, 4), Murmuro::TTSError);
}

TEST_F(VoiceEmbeddingTests, TheModelInputIsCheckedAgainstTheBoundModelCache)
{
    writeVoice("af_nova", "[0.5, -0.5, 0.25]");
    const auto cache = std::make_shared<Murmuro::KokoroModelCache>();
    // The bound cache holds a fifteen-second model described with 249 tokens and a second figure
    // of 3, matching af_nova's 3-value vector.
    cache->registerPreloadedModels(Murmuro::TtsModels({ { Murmuro::ModelNames::TTS::Variant::fifteenSecond,
        KokoroFoundationTesting::describedKokoroModel(249, 3) } }));
    const Murmuro::KokoroSynthesizer::Context::Binding binding({ .modelCache = cache });
    // `loadVoiceEmbedding` reads the bound model cache and returns a 1×N float32 array holding the
    // vector values.
    const Platform::ml::MultiArray array = Murmuro::KokoroSynthesizer::loadVoiceEmbedding("af_nova", 12);
    EXPECT_EQ(array.shape(), (Platform::ml::MultiArray::Shape { 1, 3 }));
    EXPECT_EQ(array.dataType(), Platform::ml::DataType::float32);
    EXPECT_EQ(array.value(0), 0.5);
    EXPECT_EQ(array.value(2), 0.25);
}

} // namespace
