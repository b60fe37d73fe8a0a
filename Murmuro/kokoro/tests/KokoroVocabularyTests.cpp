/*
 * Checks how KokoroVocabulary loads vocab_index.json from the sandbox kokoro folder: how it parses
 * the ids, how it reports errors, caches the result and downloads the file from the hub when it is
 * missing. The fixture writes the file and records log lines from "KokoroVocabulary"; loadFailure
 * calls getVocabulary and returns the TTSError it throws. Each test builds a fresh vocabulary, so
 * the only state shared across calls is the loaded map inside one object.
 */
#include "Murmuro/kokoro/KokoroVocabulary.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Murmuro::KokoroVocabulary;
using Murmuro::TTSError;
using Murmuro::TTSErrorKind;

class KokoroVocabularyTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    void writeVocabulary(const std::string& content) const
    {
        Murmuro::testing::writeFile(kokoroFolder() / "vocab_index.json", content);
    }

    // Returns the thrown TTSError; if loading succeeds it records a test failure and returns an
    // empty processingFailed error so the caller's checks still run.
    static TTSError loadFailure(KokoroVocabulary& vocabulary)
    {
        try {
            vocabulary.getVocabulary();
        } catch (const TTSError& error) {
            return error;
        }
        ADD_FAILURE() << "the vocabulary loaded";
        return TTSError::processingFailed("");
    }

    Murmuro::testing::SystemLogRecorder log_ { "KokoroVocabulary" };
};

TEST_F(KokoroVocabularyTests, IntegralIdsLoadThroughTheIntegerMap)
{
    // Every value is integral, including 2.0, so the integer map path is taken; top-level keys
    // other than "vocab" are ignored.
    writeVocabulary(R"({"vocab": {"a": 1, "b": 2.0, "ə": 300}, "other": [1, 2]})");
    KokoroVocabulary vocabulary;
    EXPECT_EQ(vocabulary.getVocabulary(), (KokoroVocabulary::Vocabulary { { "a", 1 }, { "b", 2 }, { "ə", 300 } }));
    EXPECT_THAT(log_.messages(), ::testing::Contains("Loaded 3 vocabulary entries from integer map"));
}

TEST_F(KokoroVocabularyTests, OtherNumbersAreTruncatedAndOtherValuesSkippedInTheGenericMap)
{
    // A single non-integral number sends loading through the generic map, which truncates toward
    // zero (5.7 gives 5, -2.9 gives -2) and skips strings, null, arrays and booleans.
    writeVocabulary(R"({"vocab": {"a": 1, "b": 5.7, "c": -2.9, "d": "7", "e": null, "f": [1], "g": true}})");
    KokoroVocabulary vocabulary;
    EXPECT_EQ(vocabulary.getVocabulary(), (KokoroVocabulary::Vocabulary { { "a", 1 }, { "b", 5 }, { "c", -2 } }));
    EXPECT_THAT(log_.messages(), ::testing::Contains("Loaded 3 vocabulary entries from generic map"));
}

TEST_F(KokoroVocabularyTests, AnUnusableFileFailsAndLeavesTheVocabularyUnloaded)
{
    struct VocabularyCase {
        const char* content;
        const char* description;
    };
    // A missing "vocab" key and a "vocab" that is not an object give the same message; a top-level
    // array, truncated JSON and an empty file are format errors.
    const VocabularyCase cases[] = {
        { R"({"tokens": {"a": 1}})", "Processing failed: Missing 'vocab' key in Kokoro vocabulary" },
        { R"({"vocab": [1, 2]})", "Processing failed: Missing 'vocab' key in Kokoro vocabulary" },
        { R"([{"vocab": {"a": 1}}])", "Processing failed: Unexpected Kokoro vocabulary format" },
        { R"({"vocab": {"a": 1)", "Processing failed: Unexpected Kokoro vocabulary format" },
        { "", "Processing failed: Unexpected Kokoro vocabulary format" },
        // Ids that do not fit in 32 bits would wrap onto other tokens' ids.
        { R"({"vocab": {"a": 1, "b": 2147483648}})", "Processing failed: Kokoro vocabulary id out of range for 'b'" },
        { R"({"vocab": {"a": 1, "b": -2147483649}})", "Processing failed: Kokoro vocabulary id out of range for 'b'" },
        { R"({"vocab": {"a": 1.5, "b": 1e300}})", "Processing failed: Kokoro vocabulary id out of range for 'b'" },
        { R"({"vocab": {"a": 1.5, "b": 1e999}})", "Processing failed: Unexpected Kokoro vocabulary format" },
    };
    for (const auto& c : cases) {
        writeVocabulary(c.content);
        KokoroVocabulary vocabulary;
        const TTSError error = loadFailure(vocabulary);
        EXPECT_EQ(error.kind(), TTSErrorKind::processingFailed) << c.content;
        EXPECT_EQ(std::string(error.what()), c.description) << c.content;

        // The object that failed loads a valid file on the next call, so a failure is never
        // cached.
        writeVocabulary(R"({"vocab": {"x": 4}})");
        EXPECT_EQ(vocabulary.getVocabulary(), (KokoroVocabulary::Vocabulary { { "x", 4 } })) << c.content;
    }
}

TEST_F(KokoroVocabularyTests, ALoadedVocabularyIsNotReadAgain)
{
    writeVocabulary(R"({"vocab": {"a": 1}})");
    KokoroVocabulary vocabulary;
    vocabulary.getVocabulary();
    // Once loaded, the map is served from memory: deleting the file changes nothing and the hub is
    // never asked.
    std::filesystem::remove(kokoroFolder() / "vocab_index.json");
    EXPECT_EQ(vocabulary.getVocabulary(), (KokoroVocabulary::Vocabulary { { "a", 1 } }));
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

TEST_F(KokoroVocabularyTests, AMissingFileIsFetchedFromTheKokoroRepository)
{
    // With no local file, the vocabulary is fetched, written to the kokoro folder byte for byte
    // and then parsed.
    hub_.addFile(kokoroRepo, "vocab_index.json", R"({"vocab": {"k": 9}})");
    KokoroVocabulary vocabulary;
    EXPECT_EQ(vocabulary.getVocabulary(), (KokoroVocabulary::Vocabulary { { "k", 9 } }));
    EXPECT_EQ(hub_.requestedPaths(),
        std::vector<std::string> { Murmuro::testing::LoopbackHub::filePath(kokoroRepo, "vocab_index.json") });
    EXPECT_EQ(Murmuro::testing::contentOf(kokoroFolder() / "vocab_index.json"), R"({"vocab": {"k": 9}})");
    EXPECT_EQ(log_.messages().front(), "Vocabulary file not found in cache, downloading...");
}

TEST_F(KokoroVocabularyTests, AFailedFetchIsADownloadFailureAndTheNextCallTriesAgain)
{
    // Neither a local file nor a hub entry exists, so the hub answers 404, which becomes a
    // downloadFailed error that keeps the hub's message.
    KokoroVocabulary vocabulary;
    const TTSError error = loadFailure(vocabulary);
    EXPECT_EQ(error.kind(), TTSErrorKind::downloadFailed);
    EXPECT_EQ(std::string(error.what()),
        "Download failed: Failed to obtain Kokoro vocabulary: Unexpected response (status 404) while downloading "
        "vocab_index.json");
    EXPECT_THAT(log_.messages(),
        ::testing::Contains(
            "Failed to download vocabulary: Unexpected response (status 404) while downloading vocab_index.json"));

    // Once the file is available, the same object downloads it on the next call, so a failed
    // download is not remembered.
    hub_.addFile(kokoroRepo, "vocab_index.json", R"({"vocab": {"k": 9}})");
    EXPECT_EQ(vocabulary.getVocabulary().at("k"), 9);
}

} // namespace
