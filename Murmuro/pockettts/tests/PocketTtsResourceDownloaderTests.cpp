/*
 * Tests how PocketTTS resources reach the local models folder from a loopback model hub. Three
 * kinds are covered: the repository of step models and constants, the Mimi encoder fetched file by
 * file from recursive listings through a staging folder, and single voice prompts. Helpers build
 * listing JSON entries, create the five required items as empty folders, serve repository and
 * encoder files on the hub, and count file fetches apart from listing calls. The tests check what
 * is skipped when already on disk, which requests carry the hub token, and how a failure leaves
 * the staging folder for a later resume. They also check which listed paths are refused and how
 * voice prompts are validated before being written.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"
#include "Murmuro/pockettts/PocketTtsResourceDownloader.h"
#include "Murmuro/shared/AssetDownloader.h"
#include "Murmuro/testing/DownloadProgressRecorder.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using LoadError = Murmuro::PocketTtsConstantsLoader::LoadError;
using Murmuro::PocketTtsResourceDownloader;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::SystemLogRecorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Every file and listing request in these tests goes to this hub repository.
const std::string repo = "Ondaria/pocket-tts-coreml";
const std::string encoder = "mimi_encoder.mlmodelc";
// The four step-model folders; together with constants_bin they are the five items whose presence
// marks the repository as complete.
const std::vector<std::string> modelFolders { "cond_step.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder.mlmodelc",
    "mimi_decoder_v2.mlmodelc" };

// Builds one file entry of a hub listing as JSON, with path, type and size. The default size of 3
// matches three-byte contents such as "abc" and "xyz".
std::string fileEntry(const std::string& path, int size = 3)
{
    return R"({"path":")" + path + R"(","type":"file","size":)" + std::to_string(size) + "}";
}

// A directory entry has no size; the downloader lists it in turn.
std::string directoryEntry(const std::string& path)
{
    return R"({"path":")" + path + R"(","type":"directory"})";
}

class PocketTtsResourceDownloaderTests : public Murmuro::testing::ModelHubTest {
protected:
    PocketTtsResourceDownloaderTests()
        : ModelHubTest("pockettts-download")
    {
    }

    // The five required items, empty.
    void writeRequiredItems() const
    {
        // Folders only, with no files inside: whether the repository is fetched depends on the
        // items being present, not on their contents.
        for (const auto& folder : modelFolders) {
            std::filesystem::create_directories(repository / folder);
        }
        std::filesystem::create_directories(repository / "constants_bin");
    }

    void serveRepository()
    {
        // One file per model folder plus a 128-byte zero file for the constants, so a repository
        // download fills every required item.
        for (const auto& folder : modelFolders) {
            hub_.addFile(repo, folder + "/model.pt", "weights of " + folder);
        }
        hub_.addFile(repo, "constants_bin/bos_emb.bin", std::string(128, '\0'));
    }

    // "f1" … "f<count>" in the encoder folder.
    void serveEncoderFiles(int count)
    {
        // The contents "file N" are six bytes for single-digit N, which the short-response case
        // below relies on.
        for (int index = 1; index <= count; ++index) {
            hub_.addFile(repo, encoder + "/f" + std::to_string(index), "file " + std::to_string(index));
        }
    }

    std::size_t fileRequests() const
    {
        // Only paths containing /resolve/main/ are file downloads; listings go through the API
        // path, so this counts fetches alone.
        const auto paths = hub_.requestedPaths();
        return static_cast<std::size_t>(std::count_if(paths.begin(), paths.end(),
            [](const std::string& path) { return path.find("/resolve/main/") != std::string::npos; }));
    }

    const std::filesystem::path repository = sandbox_ / "Models" / "pocket-tts";
    const std::filesystem::path encoderFolder = repository / encoder;
    // The encoder is gathered here first. It must remain after a failure and be gone after a
    // success.
    const std::filesystem::path stagingFolder = repository / (encoder + ".partial");
};

TEST_F(PocketTtsResourceDownloaderTests, ACompleteRepositoryIsNotFetchedEvenWithAnEmptyConstantsFolder)
{
    writeRequiredItems();
    SystemLogRecorder log("PocketTtsResourceDownloader");
    // Empty folders count as present, so not a single request reaches the hub and an empty
    // progress handler is never needed.
    EXPECT_EQ(PocketTtsResourceDownloader::ensureModels(sandbox_, {}), repository);
    EXPECT_THAT(hub_.requests(), IsEmpty());
    EXPECT_THAT(log.messages(), ElementsAre("PocketTTS models found in cache"));
}

TEST_F(PocketTtsResourceDownloaderTests, AMissingItemFetchesTheRepositoryWithTheCallersProgress)
{
    serveRepository();
    writeRequiredItems();
    // Removing only constants_bin is enough to fetch the whole repository, and the caller's
    // progress handler receives reports.
    std::filesystem::remove(repository / "constants_bin");
    Murmuro::testing::DownloadProgressRecorder progress;
    SystemLogRecorder log("PocketTtsResourceDownloader");

    EXPECT_EQ(PocketTtsResourceDownloader::ensureModels(sandbox_, progress.handler()), repository);

    EXPECT_EQ(std::filesystem::file_size(repository / "constants_bin/bos_emb.bin"), 128u);
    EXPECT_THAT(progress.reports(), Not(IsEmpty()));
    EXPECT_THAT(log.messages(), ElementsAre("Downloading PocketTTS models from HuggingFace..."));
}

TEST_F(PocketTtsResourceDownloaderTests, AnEmptyRootGetsTheRepositoryFirstThenTheEncoder)
{
    serveRepository();
    serveEncoderFiles(2);
    SystemLogRecorder log("PocketTtsResourceDownloader");

    // Nothing is on disk, so ensureMimiEncoder must fetch the repository first and only then list
    // and fetch the encoder.
    EXPECT_EQ(PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_), encoderFolder);

    EXPECT_EQ(Murmuro::testing::filesBelow(encoderFolder),
        (Murmuro::testing::Files { { "f1", "file 1" }, { "f2", "file 2" } }));
    EXPECT_TRUE(std::filesystem::exists(repository / "cond_step.mlmodelc/model.pt"));
    const auto paths = hub_.requestedPaths();
    const auto firstEncoderRequest = std::find_if(
        paths.begin(), paths.end(), [](const std::string& path) { return path.find(encoder) != std::string::npos; });
    // No model file is fetched after the first encoder request, so the two downloads run one after
    // the other rather than interleaved.
    EXPECT_TRUE(std::none_of(firstEncoderRequest, paths.end(),
        [](const std::string& path) { return path.find("model.pt") != std::string::npos; }));
    EXPECT_THAT(log.messages(),
        ElementsAre("Downloading PocketTTS models from HuggingFace...", "Downloading Mimi encoder for voice cloning...",
            "Found 2 files in Mimi encoder", "Downloaded 2/2 Mimi encoder files", "Mimi encoder download complete"));

    // The listing is scripted to fail, so any new download would fail too. The second call still
    // succeeds without a single new request, which shows everything is read from disk.
    hub_.script(LoopbackHub::listingPath(repo), LoopbackHub::Reply::withStatus(500));
    EXPECT_EQ(PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_), encoderFolder);
    EXPECT_EQ(hub_.requestedPaths().size(), paths.size());
}

TEST_F(PocketTtsResourceDownloaderTests, ListingsCarryTheHubTokenAndFileFetchesDoNot)
{
    // The token is set through the fixture's environment, for this test only.
    environment_.set("HF_TOKEN", "secret");
    writeRequiredItems();
    hub_.addFile(repo, encoder + "/sub/weight 1.bin", "w");
    PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_);

    EXPECT_EQ(Murmuro::testing::contentOf(encoderFolder / "sub/weight 1.bin"), "w");
    // API listing requests must carry a Bearer header with the token, and every other request,
    // meaning the file fetches, must carry none.
    for (const auto& request : hub_.requests()) {
        const bool listing = request.path.starts_with("/api/models/");
        EXPECT_EQ(request.authorization, listing ? std::optional<std::string>("Bearer secret") : std::nullopt)
            << request.path;
    }
    // The space in the file name is percent-encoded in the fetch URL.
    EXPECT_THAT(hub_.requests(),
        Contains(::testing::Field(
            &LoopbackHub::Request::target, "/" + repo + "/resolve/main/" + encoder + "/sub/weight%201.bin")));
}

TEST_F(PocketTtsResourceDownloaderTests, ListedFilesLandBelowTheEncoderFolderEmptyOnesWithoutARequest)
{
    writeRequiredItems();
    hub_.addFile(repo, encoder + "/empty.bin", "", 0);
    hub_.addFile(repo, encoder + "/unsized.bin", "abc", std::nullopt);
    hub_.addFile(repo, "elsewhere/outside.bin", "xyz");
    // The listing is set by hand so it can hold an entry without a size field and one outside the
    // encoder prefix.
    hub_.setListing(repo, encoder,
        "[" + fileEntry(encoder + "/empty.bin", 0) + "," + R"({"path":")" + encoder + R"(/unsized.bin","type":"file"})"
            + "," + fileEntry("elsewhere/outside.bin") + "]");

    PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_);

    // The entry outside the prefix keeps its whole listed path below the encoder folder, and the
    // zero-sized entry is written empty. The entry with no size is still fetched.
    EXPECT_EQ(Murmuro::testing::filesBelow(encoderFolder),
        (Murmuro::testing::Files {
            { "elsewhere/outside.bin", "xyz" }, { "empty.bin", "" }, { "unsized.bin", "abc" } }));
    EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(repo, encoder + "/empty.bin")), 0u);
}

TEST_F(PocketTtsResourceDownloaderTests, ProgressCountsEachFilesPlaceInTheListing)
{
    serveEncoderFiles(7);
    // Runs once from scratch and once with f1 to f3 already staged. The logged counts must be
    // identical both times, so they follow each file's place in the listing, not the number of
    // fetches.
    for (const bool firstThreePresent : { false, true }) {
        // Clears the whole sandbox so the second round starts with only the staged files.
        std::filesystem::remove_all(sandbox_);
        for (int index = 1; firstThreePresent && index <= 3; ++index) {
            Murmuro::testing::writeFile(stagingFolder / ("f" + std::to_string(index)), "kept");
        }
        SystemLogRecorder log("PocketTtsResourceDownloader");
        const std::size_t requestsBefore = fileRequests();

        // Called directly with the repository folder, so neither the repository check nor the
        // opening log line takes part.
        PocketTtsResourceDownloader::downloadMimiEncoder(repository);

        EXPECT_THAT(log.messages(),
            ElementsAre("Found 7 files in Mimi encoder", "Downloaded 5/7 Mimi encoder files",
                "Downloaded 7/7 Mimi encoder files", "Mimi encoder download complete"))
            << firstThreePresent;
        // Staged files are not fetched again: 4 requests instead of 7.
        EXPECT_EQ(fileRequests() - requestsBefore, firstThreePresent ? 4u : 7u);
        // f1 keeps its staged contents, so a staged file is moved into place, not refetched or
        // overwritten.
        EXPECT_EQ(Murmuro::testing::contentOf(encoderFolder / "f1"), firstThreePresent ? "kept" : "file 1");
    }
}

TEST_F(PocketTtsResourceDownloaderTests, AnEmptyListingFailsAndLeavesNoEncoderFolder)
{
    writeRequiredItems();
    hub_.setListing(repo, encoder, "[]");
    EXPECT_THAT([&] { PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_); },
        ThrowsMessage<PocketTTSError>(StrEq("Download failed: The Mimi encoder listing holds no files")));
    // No empty encoder folder is left behind that could later pass for a complete one.
    EXPECT_FALSE(std::filesystem::exists(encoderFolder));
}

TEST_F(PocketTtsResourceDownloaderTests, AnEmptyEncoderFolderAnEarlierVersionLeftIsFetchedAgain)
{
    writeRequiredItems();
    serveEncoderFiles(2);
    // An empty folder at the encoder path must not count as the encoder.
    std::filesystem::create_directories(encoderFolder);
    EXPECT_FALSE(PocketTtsResourceDownloader::holdsMimiEncoder(encoderFolder));

    EXPECT_EQ(PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_), encoderFolder);
    EXPECT_EQ(Murmuro::testing::filesBelow(encoderFolder),
        (Murmuro::testing::Files { { "f1", "file 1" }, { "f2", "file 2" } }));
    EXPECT_TRUE(PocketTtsResourceDownloader::holdsMimiEncoder(encoderFolder));
}

TEST_F(PocketTtsResourceDownloaderTests, AFailedDownloadLeavesNoEncoderAndTheNextCallFetchesOnlyWhatIsMissing)
{
    writeRequiredItems();
    serveEncoderFiles(3);
    // Each case breaks one response. The scripted reply affects only that attempt, since the retry
    // in the same iteration succeeds. keptFiles counts what was staged before the failure: files
    // are fetched in listing order, so a failure at f3 keeps f1 and f2. In the short-body case,
    // "file" is 4 bytes against the 6 listed for "file 2".
    const struct {
        const char* name;
        std::string path;
        LoopbackHub::Reply reply;
        std::string message;
        std::size_t keptFiles;
    } cases[] = {
        { "listing answered 404", LoopbackHub::listingPath(repo, encoder),
            LoopbackHub::Reply::withStatus(404, R"({"error":"Not found"})"),
            "Download failed: Failed to list Mimi encoder files", 0 },
        { "listing rate limited", LoopbackHub::listingPath(repo, encoder), LoopbackHub::Reply::rateLimited(429),
            "Download failed: Failed to list Mimi encoder files", 0 },
        { "file answered 404", LoopbackHub::filePath(repo, encoder + "/f2"), LoopbackHub::Reply::withStatus(404),
            "Download failed: Failed to download mimi_encoder.mlmodelc/f2", 1 },
        { "file rate limited", LoopbackHub::filePath(repo, encoder + "/f3"), LoopbackHub::Reply::rateLimited(429),
            "Download failed: Failed to download mimi_encoder.mlmodelc/f3", 2 },
        { "file shorter than listed", LoopbackHub::filePath(repo, encoder + "/f2"),
            LoopbackHub::Reply::withStatus(200, "file"),
            "Download failed: Failed to download mimi_encoder.mlmodelc/f2: received 4 bytes, listed 6", 1 },
    };
    for (const auto& c : cases) {
        // Both folders are cleared so each case starts with nothing staged.
        std::filesystem::remove_all(encoderFolder);
        std::filesystem::remove_all(stagingFolder);
        hub_.script(c.path, c.reply);
        EXPECT_THAT([&] { PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_); },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)))
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(encoderFolder)) << c.name;
        // What was fetched waits in the staging folder, without temporary
        // download files beside it.
        EXPECT_EQ(Murmuro::testing::filesBelow(stagingFolder).size(), c.keptFiles) << c.name;
        // Counting top-level entries as well as files shows that no partial download file sits
        // next to the kept ones.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stagingFolder), {}),
            static_cast<std::ptrdiff_t>(c.keptFiles))
            << c.name;

        const std::size_t requestsBefore = fileRequests();
        EXPECT_EQ(PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_), encoderFolder) << c.name;
        // The retry fetches only the 3 - keptFiles files that were not staged, moves everything
        // into the encoder folder and removes the staging folder.
        EXPECT_EQ(fileRequests() - requestsBefore, 3 - c.keptFiles) << c.name;
        EXPECT_EQ(Murmuro::testing::filesBelow(encoderFolder),
            (Murmuro::testing::Files { { "f1", "file 1" }, { "f2", "file 2" }, { "f3", "file 3" } }))
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(stagingFolder)) << c.name;
    }
}

TEST_F(PocketTtsResourceDownloaderTests, AListingThatLeadsOutsideTheEncoderFolderIsRefusedBeforeAnythingIsWritten)
{
    writeRequiredItems();
    hub_.addFile(repo, encoder + "/good.bin", "abc");
    const std::string good = fileEntry(encoder + "/good.bin");
    // An absolute path into the sandbox, which must never be written.
    const std::string absolute = (sandbox_ / "outside.bin").string();
    // Each listing pairs one acceptable entry with one path that escapes the encoder folder or is
    // malformed, including directory entries that would otherwise be listed next.
    const struct {
        const char* name;
        std::string listing;
    } cases[] = {
        { "parent segment", "[" + good + "," + fileEntry("../x") + "]" },
        { "parent below the prefix", "[" + good + "," + fileEntry(encoder + "/../x") + "]" },
        { "absolute path", "[" + good + "," + fileEntry(absolute) + "]" },
        { "empty segment", "[" + good + "," + fileEntry(encoder + "/a//b") + "]" },
        { "bare prefix", "[" + good + "," + fileEntry(encoder + "/") + "]" },
        { "encoded parent directory", "[" + good + "," + directoryEntry(encoder + "/%2e%2e") + "]" },
        { "parent directory", "[" + good + "," + directoryEntry(encoder + "/sub/..") + "]" },
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(encoderFolder);
        hub_.setListing(repo, encoder, c.listing);
        // A snapshot of every file in the sandbox, to show that a refused listing writes nothing
        // at all, not even good.bin.
        const auto before = Murmuro::testing::filesBelow(sandbox_);
        const std::size_t requestsBefore = hub_.requests().size();
        try {
            PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(error.kind(), PocketTTSError::Kind::downloadFailed) << c.name;
        }
        EXPECT_EQ(Murmuro::testing::filesBelow(sandbox_), before) << c.name;
        // Exactly one request is made: the whole listing is checked before any file or nested
        // directory is requested.
        EXPECT_EQ(hub_.requests().size(), requestsBefore + 1) << c.name << ": only the encoder's own listing";
    }
}

TEST_F(PocketTtsResourceDownloaderTests, ListingsNestedWithoutEndStopPast64LevelsAndRepeatsAreEnteredOnce)
{
    writeRequiredItems();
    std::string directory = encoder;
    // Seventy nested listings, each naming only the next directory down, with no file at the
    // bottom.
    for (int depth = 0; depth < 70; ++depth) {
        hub_.setListing(repo, directory, "[" + directoryEntry(directory + "/a") + "]");
        directory += "/a";
    }
    EXPECT_THAT([&] { PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_); },
        ThrowsMessage<PocketTTSError>(
            ::testing::StartsWith("Download failed: Mimi encoder listing nested deeper than 64 directories at ")));
    // 65 listings are the encoder root plus 64 levels, after which the walk stops with the depth
    // error. No repository request is made because the required items exist.
    EXPECT_EQ(hub_.requests().size(), 65u);
    EXPECT_THAT(Murmuro::testing::filesBelow(sandbox_), IsEmpty());

    std::filesystem::remove_all(encoderFolder);
    hub_.addFile(repo, encoder + "/loop/x.bin", "x");
    // The loop directory lists itself and the encoder root again. Each directory is listed only
    // once, so the walk ends after fetching the one file.
    hub_.setListing(repo, encoder, "[" + directoryEntry(encoder + "/loop") + "]");
    hub_.setListing(repo, encoder + "/loop",
        "[" + directoryEntry(encoder + "/loop") + "," + directoryEntry(encoder) + ","
            + fileEntry(encoder + "/loop/x.bin", 1) + "]");
    PocketTtsResourceDownloader::ensureMimiEncoder(sandbox_);
    EXPECT_EQ(Murmuro::testing::contentOf(encoderFolder / "loop/x.bin"), "x");
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(repo, encoder + "/loop")), 1u);
}

TEST_F(PocketTtsResourceDownloaderTests, AVoiceIsFetchedOnceByItsSanitizedNameAndThenReadFromDisk)
{
    writeRequiredItems();
    // 8192 zero bytes, which is two prompt frames.
    hub_.addFile(repo, "constants_bin/alba_audio_prompt.bin", std::string(2 * 4096, '\0'));
    SystemLogRecorder log("PocketTtsResourceDownloader");

    // The name "-alba" is sanitized to "alba" for both the hub path and the stored file.
    EXPECT_EQ(PocketTtsResourceDownloader::ensureVoice("-alba", repository).promptLength(), 2);
    // From now on the hub would fail this file; the second call still succeeds because it reads
    // the file written by the first.
    hub_.script(
        LoopbackHub::filePath(repo, "constants_bin/alba_audio_prompt.bin"), LoopbackHub::Reply::withStatus(500));
    EXPECT_EQ(PocketTtsResourceDownloader::ensureVoice("-alba", repository).promptLength(), 2);

    EXPECT_EQ(hub_.requests().size(), 1u);
    EXPECT_EQ(hub_.requests().front().authorization, std::nullopt);
    EXPECT_THAT(log.messages(),
        ElementsAre("Downloading voice 'alba' from HuggingFace...",
            "Fetching alba voice prompt from " + hub_.baseURL() + "/" + repo
                + "/resolve/main/constants_bin/alba_audio_prompt.bin",
            "Downloaded voice 'alba' (8 KB)"));
}

TEST_F(PocketTtsResourceDownloaderTests, AVoicePromptThatFailsItsChecksIsNotWrittenAndIsFetchedAgain)
{
    writeRequiredItems();
    const std::string path = "constants_bin/alba_audio_prompt.bin";
    // 4096 bytes form one frame of 1024 floats, with a NaN written at byte 8, which is float index
    // 2.
    std::string withNaN(4096, '\0');
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(withNaN.data() + 8, &nan, sizeof nan);
    const struct {
        const char* name;
        std::string content;
        // 4100 bytes give 1025 floats, which is not a whole number of 1024-value frames.
        LoadError error;
    } cases[] = {
        { "not whole frames", std::string(4100, '\0'), LoadError::invalidSize("alba_audio_prompt", 1024, 1025) },
        { "a NaN", withNaN, LoadError::nonFiniteValue("alba_audio_prompt", 2) },
    };
    for (const auto& c : cases) {
        // addFile replaces what the hub serves at the path for each case.
        hub_.addFile(repo, path, c.content);
        try {
            PocketTtsResourceDownloader::ensureVoice("alba", repository);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const LoadError& error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        // A rejected prompt is never written, so the next call fetches it again.
        EXPECT_FALSE(std::filesystem::exists(repository / path)) << c.name;
    }
    hub_.addFile(repo, path, std::string(4096, '\0'));
    EXPECT_EQ(PocketTtsResourceDownloader::ensureVoice("alba", repository).promptLength(), 1);
    // Three requests in total: the two rejected prompts and the accepted one.
    EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(repo, path)), 3u);
}

TEST_F(PocketTtsResourceDownloaderTests, AVoiceNameWithNothingToKeepOrNotOnTheHubFails)
{
    writeRequiredItems();
    // "--" sanitizes to nothing, so the call fails before any request.
    EXPECT_THAT([&] { PocketTtsResourceDownloader::ensureVoice("--", repository); },
        ThrowsMessage<PocketTTSError>(StrEq("Processing failed: Invalid voice name: --")));
    EXPECT_THAT(hub_.requests(), IsEmpty());
    try {
        PocketTtsResourceDownloader::ensureVoice("nobody", repository);
        ADD_FAILURE() << "a missing voice was accepted";
    } catch (const Murmuro::AssetDownloader::Error& error) {
        EXPECT_EQ(error.description(), "nobody voice prompt");
        EXPECT_EQ(error.statusCode(), 404);
    }
    EXPECT_FALSE(std::filesystem::exists(repository / "constants_bin/nobody_audio_prompt.bin"));
}

} // namespace
