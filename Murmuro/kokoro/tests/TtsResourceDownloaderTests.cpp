/*
 * Checks `TtsResourceDownloader` against a loopback hub inside a sandbox. A lexicon or voice file
 * already on disk is returned without a request. A missing one is fetched, written to the Kokoro
 * folder and logged. Failed fetches and invalid voice ids become `modelNotFound` errors.
 * `LexiconAssetManager` only logs the lexicon failure.
 */
#include "Murmuro/kokoro/LexiconAssetManager.h"
#include "Murmuro/kokoro/TtsResourceDownloader.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Murmuro::TtsResourceDownloader;
using Murmuro::testing::LoopbackHub;

class TtsResourceDownloaderTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    // Runs the operation, expects a `modelNotFound` `TTSError`, and returns its message. If
    // nothing is thrown, the test fails and an empty string is returned.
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

    // Captures the downloader's log lines for the whole test, so each test can assert exactly what
    // was logged.
    Murmuro::testing::SystemLogRecorder log_ { "TtsResourceDownloader" };
};

TEST_F(TtsResourceDownloaderTests, APresentLexiconFileIsReturnedWithoutARequest)
{
    Murmuro::testing::writeFile(kokoroFolder() / "us_lexicon_cache.json", "{}");
    EXPECT_EQ(
        TtsResourceDownloader::ensureLexiconFile("us_lexicon_cache.json"), kokoroFolder() / "us_lexicon_cache.json");
    EXPECT_TRUE(hub_.requestedPaths().empty());
    // A file already on disk produces no log line at all.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(TtsResourceDownloaderTests, AMissingLexiconFileIsFetchedAndCached)
{
    hub_.addFile(kokoroRepo, "us_lexicon_cache.json", R"({"lower": {}})");
    EXPECT_EQ(
        TtsResourceDownloader::ensureLexiconFile("us_lexicon_cache.json"), kokoroFolder() / "us_lexicon_cache.json");
    EXPECT_EQ(Murmuro::testing::contentOf(kokoroFolder() / "us_lexicon_cache.json"), R"({"lower": {}})");
    // One line before the fetch and one naming the cached path after it, in that order.
    EXPECT_EQ(log_.messages(),
        (std::vector<std::string> { "Downloading us_lexicon_cache.json\u2026",
            "Cached us_lexicon_cache.json at " + (kokoroFolder() / "us_lexicon_cache.json").string() }));
}

TEST_F(TtsResourceDownloaderTests, AFailedLexiconFetchIsModelNotFoundAndTheAssetManagerOnlyWarns)
{
    // The hub has no such file, so it answers 404. The download message ends up wrapped in
    // `modelNotFound`'s "Model … not found" frame.
    EXPECT_EQ(modelNotFoundText([] { TtsResourceDownloader::ensureLexiconFile("us_lexicon_cache.json"); }),
        "Model Failed to download us_lexicon_cache.json: Unexpected response (status 404) while downloading "
        "us_lexicon_cache.json not found");

    Murmuro::testing::SystemLogRecorder assetLog("LexiconAssetManager");
    // The asset manager catches the same failure, logs one error line and does not throw.
    Murmuro::LexiconAssetManager().ensureLexiconCache();
    ASSERT_EQ(assetLog.lines().size(), 1u);
    EXPECT_EQ(assetLog.lines()[0].type, Murmuro::AppLogger::SystemLogType::error);
    EXPECT_THAT(assetLog.lines()[0].message,
        ::testing::StartsWith("Failed to download lexicon cache: Model Failed "
                              "to download us_lexicon_cache.json"));
    EXPECT_FALSE(std::filesystem::exists(kokoroFolder() / "us_lexicon_cache.json"));
}

TEST_F(TtsResourceDownloaderTests, AVoiceFileIsFetchedOnceAndNamedAfterTheVoice)
{
    hub_.addFile(kokoroRepo, "voices/af_heart.json", "[0.5, 0.25]");
    TtsResourceDownloader::ensureVoiceEmbedding("af_heart");
    EXPECT_EQ(Murmuro::testing::contentOf(kokoroFolder() / "voices" / "af_heart.json"), "[0.5, 0.25]");
    EXPECT_THAT(log_.messages(), ::testing::Contains("Voice embedding cached: af_heart"));

    log_.clear();
    TtsResourceDownloader::ensureVoiceEmbedding("af_heart");
    // The second `ensureVoiceEmbedding` finds the file on disk, so the hub counts a single request
    // and nothing is logged.
    EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(kokoroRepo, "voices/af_heart.json")), 1u);
    EXPECT_TRUE(log_.lines().empty());
    // `downloadVoiceEmbedding` returns the file's text as stored.
    EXPECT_EQ(TtsResourceDownloader::downloadVoiceEmbedding("af_heart"), "[0.5, 0.25]");
}

TEST_F(TtsResourceDownloaderTests, AMissingVoiceOnTheHubNamesTheVoiceAndTheStatus)
{
    EXPECT_EQ(modelNotFoundText([] { TtsResourceDownloader::ensureVoiceEmbedding("bf_emma"); }),
        "Model Voice embedding JSON unavailable for bf_emma: Unexpected response (status 404) while downloading "
        "bf_emma voice embedding JSON not found");
    // A 404 for a voice leaves no file in the voices folder.
    EXPECT_FALSE(std::filesystem::exists(kokoroFolder() / "voices" / "bf_emma.json"));
}

TEST_F(TtsResourceDownloaderTests, AnInvalidVoiceIdReachesNeitherTheHubNorTheDisk)
{
    // Traversal, query and empty ids all fail validation before any path or URL is built.
    for (const std::string voice : { "../x", "../../../escaped", "af_heart/../../x", "af_heart?download=1", "" }) {
        const std::string expected
            = "Model Voice embedding JSON unavailable for " + voice + ": invalid voice identifier not found";
        EXPECT_EQ(modelNotFoundText([&] { TtsResourceDownloader::ensureVoiceEmbedding(voice); }), expected);
        EXPECT_EQ(modelNotFoundText([&] { TtsResourceDownloader::downloadVoiceEmbedding(voice); }), expected);
    }
    // No request reached the hub, and no file was created anywhere in the sandbox, for any id
    // through either call.
    EXPECT_TRUE(hub_.requestedPaths().empty());
    EXPECT_TRUE(Murmuro::testing::filesBelow(sandbox_).empty());
}

} // namespace
