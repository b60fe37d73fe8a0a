/*
 * Tests the asset downloader against a loopback hub that serves one file. Replies the hub cannot
 * produce come from a fixed-answer transport instead. Each test builds a Descriptor and calls
 * ensure or fetchData, and most tests run once in data mode and once in file mode. The checks
 * cover which HTTP statuses store the asset, that the old file survives any failure and no stray
 * file is left, which log lines are written, the error's text and status, and how the default
 * mover replaces files and folders and copies across file systems.
 */
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/AssetDownloader.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/net/NetworkError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

using Murmuro::AppLogger;
using Murmuro::AssetDownloader;
using Murmuro::testing::contentOf;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::ModelHubTest;
using Murmuro::testing::SystemLogRecorder;
using Murmuro::testing::writeFile;
using testing::ElementsAre;
using testing::IsEmpty;

using Line = SystemLogRecorder::Line;

namespace {

// The fixture publishes kAsset under kRepo, so every unscripted request for assetURL gets "fresh
// content".
const std::string kRepo = "Ondaria/kokoro-82m-coreml";
const std::string kAsset = "vocab_index.json";

// The names are sorted so ElementsAre does not depend on directory order. Any leftover temporary
// file shows up as an extra name.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A transport that answers every request with one status and body, keeping
// the transport's contract of writing only a 2xx body to the file. Status 0
// stands for an answer without an HTTP status line.
class FixedAnswerTransport final : public Platform::net::HttpTransport {
public:
    FixedAnswerTransport(long status, std::string body)
        : status_(status)
        , body_(std::move(body))
    {
    }

    Platform::net::HttpResponse send(const Platform::net::HttpRequest&, const Platform::CancellationToken&) override
    {
        return answer();
    }
    Platform::net::HttpResponse download(const Platform::net::HttpRequest&, const std::filesystem::path& file,
        const DownloadOptions&, const Platform::CancellationToken&) override
    {
        // isSuccess decides whether anything is written. A 199 or a status of 0 leaves the file
        // untouched and returns with its body still attached.
        Platform::net::HttpResponse response = answer();
        if (response.isSuccess()) {
            std::ofstream(file, std::ios::binary) << response.body;
            response.body.clear();
        }
        return response;
    }

private:
    // send and download share this, so both calls see the same status and body.
    Platform::net::HttpResponse answer() const
    {
        Platform::net::HttpResponse response;
        response.statusCode = status_;
        response.body = body_;
        return response;
    }

    long status_;
    std::string body_;
};

// The base class supplies the sandbox path. The constructor creates the sandbox and publishes the
// asset before any test body runs.
class AssetDownloaderTest : public ModelHubTest {
protected:
    AssetDownloaderTest()
        : ModelHubTest("asset-downloader")
    {
        std::filesystem::create_directories(sandbox_);
        hub_.addFile(kRepo, kAsset, "fresh content");
    }

    Platform::net::Url assetURL() const
    {
        // The parse result is dereferenced directly, which assumes that the hub's base URL plus a
        // file path always parses.
        return *Platform::net::Url::parse(hub_.baseURL() + LoopbackHub::filePath(kRepo, kAsset));
    }

    // The fields are, in order: the description used in log lines and errors, the remote URL, the
    // destination, the skip-if-exists flag, and the transfer mode.
    AssetDownloader::Descriptor descriptor(
        const std::filesystem::path& destination, bool skipIfExists, AssetDownloader::TransferMode mode) const
    {
        return { "vocabulary index", assetURL(), destination, skipIfExists, std::move(mode) };
    }

    // One data mode, whose writer takes a string body and a path, and one file mode, whose mover
    // takes a downloaded file and a destination. Each uses the library's default.
    static std::vector<AssetDownloader::TransferMode> bothModes()
    {
        return { AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter),
            AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover) };
    }

    // A single real curl transport serves the whole fixture. Tests pass either it or a
    // FixedAnswerTransport wherever an HttpTransport is wanted.
    Platform::net::CurlHttpTransport session_;
    const AppLogger logger_ { "Kokoro" };
    // The recorder listens to the same category the logger writes to, so lines() holds only this
    // downloader's messages.
    SystemLogRecorder log_ { "Kokoro" };
};

// Returns the AssetDownloader::Error the action throws; any other exception type propagates. If
// nothing is thrown, a failure is recorded and a placeholder with status 0 is returned so the
// caller can still read its fields.
template <typename Action> AssetDownloader::Error assetError(Action action)
{
    try {
        action();
    } catch (const AssetDownloader::Error& error) {
        return error;
    }
    ADD_FAILURE() << "no AssetDownloader::Error";
    return AssetDownloader::Error::invalidResponse("", 0);
}

} // namespace

TEST_F(AssetDownloaderTest, StatusDecidesWhetherTheAssetIsStoredOrTheOldOneKept)
{
    // HTTP/1.1 has no final 1xx answer, so the hub cannot send 199; a
    // transport that hands one back stands in for it.
    const struct {
        // Both ends of the 2xx range, 200 and 299, store the new body. The statuses just outside
        // it, 199 and 300, fail, as do 304, 404 and 500.
        int status;
        bool stored;
        bool fromHub;
    } cases[] = { { 200, true, true }, { 299, true, true }, { 199, false, false }, { 300, false, true },
        { 304, false, true }, { 404, false, true }, { 500, false, true } };

    for (const auto& mode : bothModes()) {
        for (const auto& c : cases) {
            SCOPED_TRACE("status " + std::to_string(c.status)
                + (mode.kind == AssetDownloader::TransferMode::Kind::file ? " in file mode" : " in data mode"));
            // Each status gets its own folder, so each case's check on leftover files sees only
            // that case.
            const std::filesystem::path folder = sandbox_ / std::to_string(c.status);
            const std::filesystem::path destination = folder / kAsset;
            writeFile(destination, "old content");
            // A 304 is sent without a body.
            const std::string body = c.status == 304 ? "" : "new content";
            if (c.fromHub) {
                hub_.script(LoopbackHub::filePath(kRepo, kAsset), LoopbackHub::Reply::withStatus(c.status, body));
            }
            FixedAnswerTransport fixed(c.status, body);
            // The two transports have different types, so one is cast to the base class to give
            // the conditional a common reference type.
            Platform::net::HttpTransport& session
                = c.fromHub ? static_cast<Platform::net::HttpTransport&>(session_) : fixed;

            if (c.stored) {
                EXPECT_EQ(AssetDownloader::ensure(descriptor(destination, false, mode), session, logger_), destination);
                EXPECT_EQ(contentOf(destination), "new content");
            } else {
                const auto error = assetError(
                    [&] { AssetDownloader::ensure(descriptor(destination, false, mode), session, logger_); });
                // A failure keeps the numeric status and the descriptor's description, and what()
                // combines them. For 404 the text reads "Unexpected response (status 404) while
                // downloading vocabulary index".
                EXPECT_EQ(error.statusCode(), c.status);
                EXPECT_EQ(error.description(), "vocabulary index");
                EXPECT_EQ(std::string(error.what()),
                    "Unexpected response (status " + std::to_string(c.status) + ") while downloading vocabulary index");
                EXPECT_EQ(contentOf(destination), "old content");
            }
            // No temporary file is left beside the destination either way.
            EXPECT_THAT(namesIn(folder), ElementsAre(kAsset));
        }
    }
}

TEST_F(AssetDownloaderTest, FetchesIntoMissingFoldersAndLogsTheDownload)
{
    for (const auto& mode : bothModes()) {
        // Removing the tree each round makes ensure create all three missing levels again. The
        // skip flag does not prevent the download because nothing exists at the destination.
        std::filesystem::remove_all(sandbox_ / "a");
        const std::filesystem::path destination = sandbox_ / "a" / "b" / "c" / kAsset;
        EXPECT_EQ(AssetDownloader::ensure(descriptor(destination, true, mode), session_, logger_), destination);
        EXPECT_EQ(contentOf(destination), "fresh content");
    }
    const auto info = AppLogger::SystemLogType::info;
    const std::string cached = "Cached vocabulary index at " + (sandbox_ / "a" / "b" / "c" / kAsset).string();
    // Each successful ensure logs two info lines: the start, ending in an ellipsis, and the cached
    // path. Two modes therefore give four lines.
    EXPECT_THAT(log_.lines(),
        ElementsAre(Line { info, "Downloading vocabulary index\u2026" }, Line { info, cached },
            Line { info, "Downloading vocabulary index\u2026" }, Line { info, cached }));
}

TEST_F(AssetDownloaderTest, ExistingDestinationIsKeptWithoutARequestOnlyWhenSkipping)
{
    for (const auto& mode : bothModes()) {
        const std::filesystem::path destination = sandbox_ / kAsset;
        writeFile(destination, "old content");
        // Counting requests and log lines first lets the skip case prove that it made no request
        // and logged nothing.
        const std::size_t before = hub_.requests().size();
        const std::size_t linesBefore = log_.lines().size();

        EXPECT_EQ(AssetDownloader::ensure(descriptor(destination, true, mode), session_, logger_), destination);
        EXPECT_EQ(hub_.requests().size(), before);
        EXPECT_EQ(log_.lines().size(), linesBefore);
        EXPECT_EQ(contentOf(destination), "old content");

        // With skip off, the existing file is downloaded again and replaced, costing one more
        // request.
        AssetDownloader::ensure(descriptor(destination, false, mode), session_, logger_);
        EXPECT_EQ(hub_.requests().size(), before + 1);
        EXPECT_EQ(contentOf(destination), "fresh content");
        // Removing the file lets the next mode start from the same old file.
        std::filesystem::remove(destination);
    }
}

TEST_F(AssetDownloaderTest, FailedFetchLeavesTheCreatedFoldersAndNoFile)
{
    const std::filesystem::path destination = sandbox_ / "x" / "y" / kAsset;
    hub_.script(LoopbackHub::filePath(kRepo, kAsset), LoopbackHub::Reply::withStatus(404, "gone"));
    // The mode carries an empty mover. The 404 must end ensure with an Error before any mover is
    // reached.
    assetError([&] {
        AssetDownloader::ensure(
            descriptor(destination, true, AssetDownloader::TransferMode::file({})), session_, logger_);
    });
    // Folders created on the way to the destination stay behind after a failure; only the file is
    // absent.
    EXPECT_TRUE(std::filesystem::is_directory(destination.parent_path()));
    EXPECT_THAT(namesIn(destination.parent_path()), IsEmpty());

    // A transport failure passes through unchanged.
    auto closed = std::make_unique<LoopbackHub>();
    const std::string unreachable = closed->baseURL() + "/asset";
    closed.reset();
    AssetDownloader::Descriptor offline = descriptor(destination, true, AssetDownloader::TransferMode::data({}));
    offline.remoteURL = *Platform::net::Url::parse(unreachable);
    EXPECT_THROW(AssetDownloader::ensure(offline, session_, logger_), Platform::net::NetworkError);
    EXPECT_THAT(namesIn(destination.parent_path()), IsEmpty());
}

TEST_F(AssetDownloaderTest, AnswerWithoutHttpStatusFailsWithMinusOne)
{
    // Status 0 is not a success, so nothing is written. Both ensure and fetchData report the
    // missing status as -1.
    FixedAnswerTransport transport(0, "not http");
    const std::filesystem::path destination = sandbox_ / kAsset;
    for (const auto& mode : bothModes()) {
        const auto error
            = assetError([&] { AssetDownloader::ensure(descriptor(destination, false, mode), transport, logger_); });
        EXPECT_EQ(error.statusCode(), -1);
        EXPECT_STREQ(error.what(), "Unexpected response (status -1) while downloading vocabulary index");
    }
    EXPECT_EQ(
        assetError([&] { AssetDownloader::fetchData(assetURL(), "voice", transport, logger_); }).statusCode(), -1);
    // The destination never existed, and neither failing mode created it.
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(AssetDownloaderTest, FetchDataReturnsTheBodyOfASuccessOnly)
{
    // fetchData returns the body as a string. It logs one debug line naming the description and
    // the URL, and writes neither info line.
    EXPECT_EQ(AssetDownloader::fetchData(assetURL(), "voice af_heart", session_, logger_), "fresh content");
    EXPECT_THAT(log_.lines(),
        ElementsAre(Line { AppLogger::SystemLogType::debug, "Fetching voice af_heart from " + assetURL().string() }));

    // The scripted reply replaces the served file for this path, so the next request gets a 500.
    hub_.script(LoopbackHub::filePath(kRepo, kAsset), LoopbackHub::Reply::withStatus(500, "broken"));
    const auto error = assetError([&] { AssetDownloader::fetchData(assetURL(), "voice af_heart", session_, logger_); });
    EXPECT_EQ(error.statusCode(), 500);
    EXPECT_STREQ(error.what(), "Unexpected response (status 500) while downloading voice af_heart");
}

TEST_F(AssetDownloaderTest, FailingWriterOrMoverKeepsTheOldAsset)
{
    const std::filesystem::path destination = sandbox_ / kAsset;
    writeFile(destination, "old content");
    // A writer that throws stands in for a failed disk write. Its exception leaves ensure
    // unchanged, and no stray file is left in the sandbox.
    const auto failingWriter = AssetDownloader::TransferMode::data(
        [](const std::string&, const std::filesystem::path&) { throw std::runtime_error("disk full"); });
    EXPECT_THROW(
        AssetDownloader::ensure(descriptor(destination, false, failingWriter), session_, logger_), std::runtime_error);
    EXPECT_EQ(contentOf(destination), "old content");
    EXPECT_THAT(namesIn(sandbox_), ElementsAre(kAsset));
    // Only the start line is logged, because the cached line follows a successful write.
    EXPECT_EQ(log_.lines().size(), 1u); // "Downloading", no "Cached"

    // The default mover replaces in one rename: when the move cannot happen
    // the old asset is still there.
    EXPECT_THROW(AssetDownloader::defaultFileMover(sandbox_ / "vanished.download", destination),
        std::filesystem::filesystem_error);
    EXPECT_EQ(contentOf(destination), "old content");
}

TEST_F(AssetDownloaderTest, DefaultMoverReplacesFilesAndFolders)
{
    const std::filesystem::path destination = sandbox_ / kAsset;
    writeFile(destination, "old content");
    writeFile(sandbox_ / "download", "new content");
    AssetDownloader::defaultFileMover(sandbox_ / "download", destination);
    EXPECT_EQ(contentOf(destination), "new content");
    EXPECT_THAT(namesIn(sandbox_), ElementsAre(kAsset));

    // A folder in the way is replaced as a whole.
    std::filesystem::remove(destination);
    // The destination becomes a folder with nested content, and the mover removes all of it before
    // putting the file in its place.
    writeFile(destination / "stale" / "part", "stale");
    writeFile(sandbox_ / "download", "newer content");
    AssetDownloader::defaultFileMover(sandbox_ / "download", destination);
    EXPECT_EQ(contentOf(destination), "newer content");
    EXPECT_THAT(namesIn(sandbox_), ElementsAre(kAsset));
}

TEST_F(AssetDownloaderTest, DefaultMoverCopiesAcrossFileSystems)
{
    // The test runs only if this path is writable and its device id differs from the sandbox's.
    // Otherwise the move would not cross file systems, and the test skips.
    const std::filesystem::path other = "/dev/shm";
    struct stat here { };
    struct stat there { };
    if (::stat(sandbox_.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev
        || ::access(other.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    // The process id in the name keeps test processes running at the same time from sharing a
    // source file.
    const std::filesystem::path source = other / ("asset-downloader-" + std::to_string(::getpid()));
    writeFile(source, "new content");
    const std::filesystem::path destination = sandbox_ / kAsset;
    writeFile(destination, "old content");

    AssetDownloader::defaultFileMover(source, destination);
    EXPECT_EQ(contentOf(destination), "new content");
    // After copying, the mover deletes the source, so a move across devices ends the same way as a
    // rename.
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_THAT(namesIn(sandbox_), ElementsAre(kAsset));
}
