/*
 * Exercises DownloadUtils against an in-process LoopbackHub, reached through the REGISTRY_URL
 * environment variable that the fixture or each case sets. downloadRepo is checked end to end:
 * which listed files it picks and where it stores them, how it resumes .incomplete files with
 * Range and If-Range, and which HuggingFaceDownloadError kinds it raises. It is also checked for
 * refusing unsafe listed paths and for its progress reports, log lines, token headers and
 * cancellation. fetchHuggingFaceFile is tested on its own with a RecordingSleeper, so its backoff
 * waits are recorded rather than slept. Cases that need their own hub, environment or models
 * folder build them inside the loop, so request counts and stored files never mix between cases.
 */
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/testing/DownloadProgressRecorder.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/RecordingSleeper.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"
#include "Platform/net/NetworkError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>

using Murmuro::DownloadUtils;
using Murmuro::Repo;
using Murmuro::testing::contentOf;
using Murmuro::testing::DownloadProgressRecorder;
using Murmuro::testing::Files;
using Murmuro::testing::filesBelow;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::ModelHubTest;
using Murmuro::testing::RecordingSleeper;
using Murmuro::testing::ScopedEnvironment;
using Murmuro::testing::SystemLogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Error = DownloadUtils::HuggingFaceDownloadError;
using Phase = DownloadUtils::DownloadPhase;
using Progress = DownloadUtils::DownloadProgress;

namespace {

// Hub repository ids that the Repo values below download from. Files must be added under these ids
// for downloadRepo to find them.
const std::string kAsrRepo = "Ondaria/parakeet-tdt-0.6b-v3-coreml";
const std::string kEouRepo = "Ondaria/parakeet-realtime-eou-120m-coreml";
const std::string kQwenRepo = "Ondaria/qwen3-asr-0.6b-coreml";
const std::string kKokoroRepo = "Ondaria/kokoro-82m-coreml";

// The messages that start with `prefix`.
std::vector<std::string> messagesStartingWith(const SystemLogRecorder& log, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& message : log.messages()) {
        // rfind with a start position of 0 can only match at the very beginning, so this is a
        // starts-with test. "Found 25 files" matches "Found ", but a message that merely contains
        // it elsewhere does not.
        if (message.rfind(prefix, 0) == 0) {
            found.push_back(message);
        }
    }
    return found;
}

// A hub, an empty models directory, the hub as registry and no token.
class DownloadUtilsTest : public ModelHubTest {
protected:
    DownloadUtilsTest()
        : ModelHubTest("download-utils")
    {
        // models_ is only a path below the sandbox and is not created here, so each download has
        // to create the folders it stores into.
        models_ = sandbox_ / "Models";
    }

    // Adds one model.pt for each of the four model directories of kAsrRepo, with content "<name>
    // weights". prefix places them under a sub-folder; with the default empty prefix they sit at
    // the repository root.
    void addAsrModels(const std::string& prefix = "")
    {
        for (const char* name : { "Preprocessor", "Encoder", "Decoder", "JointDecision" }) {
            hub_.addFile(kAsrRepo, prefix + name + ".mlmodelc/model.pt", std::string(name) + " weights");
        }
    }

    // Keeps only file downloads. Their paths contain "/resolve/main/", while directory listings
    // use "/tree/main", so the count tells how many files a run fetched.
    std::vector<std::string> fileRequests() const
    {
        std::vector<std::string> files;
        for (const std::string& path : hub_.requestedPaths()) {
            if (path.find("/resolve/main/") != std::string::npos) {
                files.push_back(path);
            }
        }
        return files;
    }

    std::filesystem::path models_;
    // Records the messages logged under the "DownloadUtils" category from fixture construction on.
    // Tests therefore take slices of it by index to see what one run logged.
    SystemLogRecorder log_ { "DownloadUtils" };
};

// Runs action and returns the HuggingFaceDownloadError it throws; any other exception type passes
// through. If nothing is thrown, the test is marked failed but carries on, and invalidResponse is
// returned only so the caller has a value to inspect.
template <typename Action> Error downloadError(Action action)
{
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no HuggingFaceDownloadError";
    return Error::invalidResponse();
}

} // namespace

TEST(HuggingFaceDownloadError, DescriptionsAreTheFixedTexts)
{
    // downloadFailed builds its text from the wrapped exception, here "HTTP error 404", and keeps
    // the file path separately for path(). The default config's timeout is pinned at 1800.0.
    EXPECT_STREQ(Error::rateLimited(429, "HTTP 429").what(), "Hugging Face rate limit encountered: HTTP 429");
    EXPECT_STREQ(Error::modelNotFound("Encoder.mlmodelc").what(), "Model file not found: Encoder.mlmodelc");
    EXPECT_STREQ(Error::invalidResponse().what(), "Received an invalid response from Hugging Face.");
    const Error failed = Error::downloadFailed(
        "a/b.bin", std::make_exception_ptr(Platform::PlatformError("HTTP", 404, "HTTP error 404")));
    EXPECT_STREQ(failed.what(), "Failed to download a/b.bin: HTTP error 404");
    EXPECT_EQ(failed.path(), "a/b.bin");
    EXPECT_EQ(DownloadUtils::DownloadConfig::defaultConfig().timeout, 1800.0);
}

TEST_F(DownloadUtilsTest, SelectionRulesDecideWhatIsListedFetchedAndWhereItIsStored)
{
    // The sub-path case expects only files under 160ms, stored with that level stripped. In it,
    // readme.txt, extra/notes.md, 320ms and the root files are skipped, and neither the root nor
    // 320ms is listed. The root case keeps the four model directories and the two vocabulary
    // files; tokenizer.model, extra.bin, Other.mlmodelc and docs are neither stored nor walked.
    // The variant case keeps only kokoro_21_5s.mlmodelc of the two sizes and drops voices.
    const struct {
        const char* name;
        Repo repo;
        std::optional<std::string> variant;
        std::string hubRepo;
        std::vector<std::string> hubFiles;
        std::vector<std::pair<std::string, std::string>> stored; // listed path -> stored path
        std::vector<std::string> listed;
    } cases[] = {
        { "sub-path repository", Repo::parakeetEou160, std::nullopt, kEouRepo,
            { "160ms/config.json", "160ms/vocab.json", "160ms/tokenizer.model", "160ms/readme.txt",
                "160ms/decoder.mlmodelc/model.pt", "160ms/decoder.mlmodelc/weights/weight.bin",
                "160ms/streaming_encoder.mlmodelc/model.pt", "160ms/joint_decision.mlmodelc/model.pt",
                "160ms/extra/weight.bin", "160ms/extra/notes.md", "320ms/decoder.mlmodelc/model.pt", "config.json",
                "README.md" },
            { { "160ms/config.json", "config.json" }, { "160ms/vocab.json", "vocab.json" },
                { "160ms/tokenizer.model", "tokenizer.model" },
                { "160ms/decoder.mlmodelc/model.pt", "decoder.mlmodelc/model.pt" },
                { "160ms/decoder.mlmodelc/weights/weight.bin", "decoder.mlmodelc/weights/weight.bin" },
                { "160ms/streaming_encoder.mlmodelc/model.pt", "streaming_encoder.mlmodelc/model.pt" },
                { "160ms/joint_decision.mlmodelc/model.pt", "joint_decision.mlmodelc/model.pt" },
                { "160ms/extra/weight.bin", "extra/weight.bin" } },
            { "160ms", "160ms/decoder.mlmodelc", "160ms/decoder.mlmodelc/weights", "160ms/extra",
                "160ms/joint_decision.mlmodelc", "160ms/streaming_encoder.mlmodelc" } },
        { "repository without sub-path", Repo::parakeet, std::nullopt, kAsrRepo,
            { "Preprocessor.mlmodelc/model.pt", "Encoder.mlmodelc/model.pt", "Encoder.mlmodelc/weights/weight.bin",
                "Decoder.mlmodelc/model.pt", "JointDecision.mlmodelc/model.pt", "parakeet_vocab.json", "vocab.txt",
                "tokenizer.model", "extra.bin", "Other.mlmodelc/config.json", "docs/notes.txt" },
            { { "Preprocessor.mlmodelc/model.pt", "Preprocessor.mlmodelc/model.pt" },
                { "Encoder.mlmodelc/model.pt", "Encoder.mlmodelc/model.pt" },
                { "Encoder.mlmodelc/weights/weight.bin", "Encoder.mlmodelc/weights/weight.bin" },
                { "Decoder.mlmodelc/model.pt", "Decoder.mlmodelc/model.pt" },
                { "JointDecision.mlmodelc/model.pt", "JointDecision.mlmodelc/model.pt" },
                { "parakeet_vocab.json", "parakeet_vocab.json" }, { "vocab.txt", "vocab.txt" } },
            { "", "Decoder.mlmodelc", "Encoder.mlmodelc", "Encoder.mlmodelc/weights", "JointDecision.mlmodelc",
                "Preprocessor.mlmodelc" } },
        { "variant picks one model", Repo::kokoro, "kokoro_21_5s.mlmodelc", kKokoroRepo,
            { "kokoro_21_5s.mlmodelc/model.pt", "kokoro_21_15s.mlmodelc/model.pt", "G2PEncoder.mlmodelc/model.pt",
                "G2PDecoder.mlmodelc/model.pt", "g2p_vocab.json", "voices/af_heart.json" },
            { { "kokoro_21_5s.mlmodelc/model.pt", "kokoro_21_5s.mlmodelc/model.pt" },
                { "G2PEncoder.mlmodelc/model.pt", "G2PEncoder.mlmodelc/model.pt" },
                { "G2PDecoder.mlmodelc/model.pt", "G2PDecoder.mlmodelc/model.pt" },
                { "g2p_vocab.json", "g2p_vocab.json" } },
            { "", "G2PDecoder.mlmodelc", "G2PEncoder.mlmodelc", "kokoro_21_5s.mlmodelc" } },
    };
    // Each case gets a fresh hub and points REGISTRY_URL at it, so the requested paths gathered
    // below belong to that case alone. Its files are stored in a folder named after the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub hub;
        ScopedEnvironment registry;
        registry.set("REGISTRY_URL", hub.baseURL());
        for (const std::string& path : c.hubFiles) {
            hub.addFile(c.hubRepo, path, "content of " + path);
        }
        const std::filesystem::path models = sandbox_ / c.name;

        DownloadUtils::downloadRepo(c.repo, models, c.variant, {});

        Files expected;
        // The hub serves each file under its listed path, so content is keyed by the stored path
        // but built from the listed one. For example, "160ms/vocab.json" is expected on disk as
        // "vocab.json", holding "content of 160ms/vocab.json".
        for (const auto& [listed, stored] : c.stored) {
            expected[stored] = "content of " + listed;
        }
        EXPECT_EQ(filesBelow(models / Repo(c.repo).folderName()), expected);
        std::vector<std::string> listings;
        for (const std::string& path : hub.requestedPaths()) {
            if (path.find("/tree/main") != std::string::npos) {
                // 10 is the length of "/tree/main". What follows it is empty for the root listing,
                // or "/<dir>" with its leading slash dropped, so ".../tree/main/160ms" yields
                // "160ms" and the root yields "".
                const std::string directory = path.substr(path.find("/tree/main") + 10);
                listings.push_back(directory.empty() ? "" : directory.substr(1));
            }
        }
        // Sorted because only the set of listed directories is pinned, not the order in which the
        // walk asks for them.
        std::sort(listings.begin(), listings.end());
        EXPECT_EQ(listings, c.listed);
    }
}

TEST_F(DownloadUtilsTest, NestedSubPathRepositoriesLandFlatInTheirOwnNestedFolders)
{
    for (const std::string variant : { "f32", "int8" }) {
        for (const char* name : { "qwen3_asr_audio_encoder.mlmodelc/model.pt",
                 "qwen3_asr_decoder_stateful.mlmodelc/model.pt", "qwen3_asr_embeddings.bin", "config.json" }) {
            hub_.addFile(kQwenRepo, variant + "/" + name, variant + ":" + name);
        }
    }

    // Both Repo values share kQwenRepo but name different sub-paths. Each lands in its own folder
    // below the shared repository folder, with its sub-path level removed from the file paths.
    DownloadUtils::downloadRepo(Repo::qwen3Asr, models_, std::nullopt, {});
    DownloadUtils::downloadRepo(Repo::qwen3AsrInt8, models_, std::nullopt, {});

    for (const std::string variant : { "f32", "int8" }) {
        EXPECT_EQ(filesBelow(models_ / "qwen3-asr-0.6b-coreml" / variant),
            (Files {
                { "config.json", variant + ":config.json" },
                { "qwen3_asr_audio_encoder.mlmodelc/model.pt", variant + ":qwen3_asr_audio_encoder.mlmodelc/model.pt" },
                { "qwen3_asr_decoder_stateful.mlmodelc/model.pt",
                    variant + ":qwen3_asr_decoder_stateful.mlmodelc/model.pt" },
                { "qwen3_asr_embeddings.bin", variant + ":qwen3_asr_embeddings.bin" },
            }));
    }
    // The repository root is never listed and each sub-path is listed exactly once, so neither run
    // walks the other's files.
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(kQwenRepo)), 0u);
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(kQwenRepo, "f32")), 1u);
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(kQwenRepo, "int8")), 1u);
}

TEST_F(DownloadUtilsTest, AnInterruptedFileIsContinuedFromWhereItStoppedOnTheNextRun)
{
    addAsrModels();
    const std::string big(4000, 'w');
    hub_.addFile(kAsrRepo, "Encoder.mlmodelc/weights/weight.bin", big);
    // The hub cuts the next download of the weights after 1500 of its 4000 bytes, so the first run
    // ends with a NetworkError and leaves the partial file behind.
    hub_.interruptNextDownload(kAsrRepo, "Encoder.mlmodelc/weights/weight.bin", 1500);
    const auto folder = models_ / "parakeet-tdt-0.6b-v3-coreml";

    EXPECT_THROW(DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}), Platform::net::NetworkError);
    EXPECT_FALSE(std::filesystem::exists(folder / "Encoder.mlmodelc/weights/weight.bin"));
    // Until a file is whole, it sits beside its final name with the .incomplete suffix, holding
    // exactly the 1500 bytes that arrived.
    EXPECT_EQ(std::filesystem::file_size(folder / "Encoder.mlmodelc/weights/weight.bin.incomplete"), 1500u);
    const Files storedBefore = filesBelow(folder);

    DownloadProgressRecorder progress;
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, progress.handler());

    EXPECT_EQ(filesBelow(folder).at("Encoder.mlmodelc/weights/weight.bin"), big);
    EXPECT_FALSE(std::filesystem::exists(folder / "Encoder.mlmodelc/weights/weight.bin.incomplete"));
    std::optional<std::string> range;
    // The last request for the weights belongs to the second run, and it asks only for the bytes
    // from offset 1500 on.
    for (const auto& request : hub_.requests()) {
        if (request.path == LoopbackHub::filePath(kAsrRepo, "Encoder.mlmodelc/weights/weight.bin")) {
            range = request.range;
        }
    }
    EXPECT_EQ(range, "bytes=1500-");
    // Files stored by the first run are not fetched again.
    for (const auto& [path, content] : storedBefore) {
        // The partial file has no hub path of its own and was requested by both runs, so it is
        // skipped. Every other file stored by the first run must show exactly one request across
        // both runs.
        if (path.find(".incomplete") == std::string::npos) {
            EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(kAsrRepo, path)), 1u) << path;
        }
    }
    // Downloading never reports past 0.5. The final report counts 5 files: the four model.pt files
    // and the weights.
    for (const Progress& report : progress.reports()) {
        EXPECT_LE(report.fractionCompleted, 0.5);
    }
    EXPECT_EQ(progress.reports().back(), (Progress { 0.5, Phase::downloading(5, 5) }));
}

TEST_F(DownloadUtilsTest, AnInterruptedFileIsContinuedOnlyWhileTheHubServesTheSameVersion)
{
    const std::string weights = "Encoder.mlmodelc/weights/weight.bin";
    const std::string versionA(40, 'a');
    // The same size, so only the validator can tell the versions apart.
    const std::string versionB(40, 'b');
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    enum class Change { none, newVersion };
    const struct {
        const char* name;
        bool etag;
        bool lastModified;
        Change change;
    } cases[] = {
        { "unchanged, ETag", true, false, Change::none },
        { "unchanged, only Last-Modified", false, true, Change::none },
        { "changed, ETag", true, false, Change::newVersion },
        { "no validator", false, false, Change::none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub hub;
        ScopedEnvironment registry;
        registry.set("REGISTRY_URL", hub.baseURL());
        for (const char* name : { "Preprocessor", "Encoder", "Decoder", "JointDecision" }) {
            hub.addFile(kAsrRepo, std::string(name) + ".mlmodelc/model.pt", name);
        }
        hub.addFile(kAsrRepo, weights, versionA);
        // The hub sends an ETag by default. The other cases clear it and send either only a
        // Last-Modified value or no validator at all.
        if (!c.etag) {
            hub.setValidators(kAsrRepo, weights, std::nullopt, c.lastModified ? std::optional(date) : std::nullopt);
        }
        // The first run is cut after 15 of the 40 bytes, leaving the first 15 bytes of versionA in
        // the partial file.
        hub.interruptNextDownload(kAsrRepo, weights, 15);
        const std::filesystem::path models = sandbox_ / c.name;
        const auto folder = models / "parakeet-tdt-0.6b-v3-coreml";
        const auto part = folder / (weights + ".incomplete");
        const auto validator = folder / (weights + ".incomplete.validator");

        EXPECT_THROW(
            DownloadUtils::downloadRepo(Repo::parakeet, models, std::nullopt, {}), Platform::net::NetworkError);
        EXPECT_EQ(contentOf(part), versionA.substr(0, 15));
        // A .incomplete.validator file is kept beside the partial file only when the first reply
        // carried a validator, and a Last-Modified value is stored verbatim.
        EXPECT_EQ(std::filesystem::exists(validator), c.etag || c.lastModified);
        const std::string remembered = contentOf(validator);
        if (c.lastModified) {
            EXPECT_EQ(remembered, date);
        }
        // In the changed case the hub now serves versionB, so the remembered validator no longer
        // matches when the download resumes.
        if (c.change == Change::newVersion) {
            hub.addFile(kAsrRepo, weights, versionB);
        }

        DownloadUtils::downloadRepo(Repo::parakeet, models, std::nullopt, {});

        const bool changed = c.change == Change::newVersion;
        // When If-Range no longer matches, the hub sends the changed file whole. That reply must
        // replace the 15 stale bytes rather than be appended to them, which gives versionB. Both
        // helper files are gone afterwards in every case.
        EXPECT_EQ(filesBelow(folder).at(weights), changed ? versionB : versionA);
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_FALSE(std::filesystem::exists(validator));
        std::optional<LoopbackHub::Request> resumed;
        // Keeps the last request for the weights, which is the second run's.
        for (const LoopbackHub::Request& request : hub.requests()) {
            if (request.path == LoopbackHub::filePath(kAsrRepo, weights)) {
                resumed = request;
            }
        }
        ASSERT_TRUE(resumed);
        if (c.etag || c.lastModified) {
            // Asked for the rest of that version; a changed file came whole.
            EXPECT_EQ(resumed->range, "bytes=15-");
            EXPECT_EQ(resumed->ifRange, remembered);
        } else {
            // Without a validator there is nothing to put in If-Range, so the partial file is not
            // reused and the whole file is asked for again.
            EXPECT_EQ(resumed->range, std::nullopt);
            EXPECT_EQ(resumed->ifRange, std::nullopt);
        }
    }
}

TEST_F(DownloadUtilsTest, AFileAnswered404FailsKeepsEarlierFilesAndIsRetriedAlone)
{
    addAsrModels();
    const std::string missing = "JointDecision.mlmodelc/model.pt";
    // The 404 reply is scripted for JointDecision's model.pt only, and the hub serves everything
    // else normally.
    hub_.script(LoopbackHub::filePath(kAsrRepo, missing), LoopbackHub::Reply::withStatus(404, "Entry not found"));
    const auto folder = models_ / "parakeet-tdt-0.6b-v3-coreml";

    // The error names the failed file and wraps the hub's PlatformError, from which its message is
    // built.
    const Error error = downloadError([&] { DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}); });
    EXPECT_EQ(error.kind(), Error::Kind::downloadFailed);
    EXPECT_EQ(error.path(), missing);
    EXPECT_EQ(std::string(error.what()), "Failed to download " + missing + ": HTTP error 404");
    try {
        std::rethrow_exception(error.underlying());
    } catch (const Platform::PlatformError& underlying) {
        EXPECT_EQ(underlying.domain(), "HTTP");
        EXPECT_EQ(underlying.code(), 404);
    }
    // Files are fetched in the order the listing gives them. Decoder and Encoder are stored before
    // the failure stops the run, Preprocessor is never reached, and the failed file leaves no
    // .incomplete behind.
    EXPECT_EQ(filesBelow(folder).size(), 2u); // Decoder and Encoder, listed before it
    EXPECT_FALSE(std::filesystem::exists(folder / (missing + ".incomplete")));

    const std::size_t before = fileRequests().size();
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {});
    // The second run fetches only the two files not yet on disk. The scripted 404 has already been
    // used, so JointDecision now arrives.
    EXPECT_EQ(fileRequests().size() - before, 2u); // JointDecision and Preprocessor only
    EXPECT_EQ(filesBelow(folder).size(), 4u);
}

TEST_F(DownloadUtilsTest, RateLimitsEndTheDownloadAtOnce)
{
    const std::string file = "Decoder.mlmodelc/model.pt";
    // The rate limit hits either the listing or one file, as 429 or 503, with or without
    // Retry-After. Every variant must give the same rateLimited error, carrying the status and a
    // message that names what was being fetched.
    const struct {
        const char* name;
        std::string path;
        LoopbackHub::Reply reply;
        long status;
        std::string message;
    } cases[] = {
        { "listing 429 with Retry-After", LoopbackHub::listingPath(kAsrRepo),
            LoopbackHub::Reply::rateLimited(429, "30"), 429, "Rate limited while listing files" },
        { "listing 503", LoopbackHub::listingPath(kAsrRepo), LoopbackHub::Reply::rateLimited(503), 503,
            "Rate limited while listing files" },
        { "file 429 without Retry-After", LoopbackHub::filePath(kAsrRepo, file), LoopbackHub::Reply::rateLimited(429),
            429, "Rate limited while downloading " + file },
        { "file 503 with Retry-After", LoopbackHub::filePath(kAsrRepo, file), LoopbackHub::Reply::rateLimited(503, "5"),
            503, "Rate limited while downloading " + file },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub hub;
        ScopedEnvironment registry;
        registry.set("REGISTRY_URL", hub.baseURL());
        for (const char* name : { "Preprocessor", "Encoder", "Decoder", "JointDecision" }) {
            hub.addFile(kAsrRepo, std::string(name) + ".mlmodelc/model.pt", name);
        }
        hub.script(c.path, c.reply);

        const Error error
            = downloadError([&] { DownloadUtils::downloadRepo(Repo::parakeet, sandbox_ / c.name, std::nullopt, {}); });
        EXPECT_EQ(error.kind(), Error::Kind::rateLimited);
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(std::string(error.what()), "Hugging Face rate limit encountered: " + c.message);
        // There is exactly one request to the limited path: downloadRepo neither retries nor
        // waits, unlike fetchHuggingFaceFile further down.
        EXPECT_EQ(hub.requestCount(c.path), 1u);
    }
}

TEST_F(DownloadUtilsTest, ListingAnswersThatAreNotAListOfFiles)
{
    const auto folder = models_ / "parakeet-tdt-0.6b-v3-coreml";
    // A JSON object where an array of entries is expected ends the run with modelNotFound, naming
    // Decoder.mlmodelc.
    hub_.setListing(kAsrRepo, "", R"({"error":"Repository not found"})");
    const Error notFound
        = downloadError([&] { DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}); });
    EXPECT_EQ(notFound.kind(), Error::Kind::modelNotFound);
    EXPECT_EQ(notFound.path(), "Decoder.mlmodelc");

    // A body that is not JSON at all lets the JSON DecodingError out unwrapped rather than as a
    // HuggingFaceDownloadError.
    hub_.setListing(kAsrRepo, "", "<html>busy</html>");
    EXPECT_THROW(DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}), Platform::json::DecodingError);

    // Entries without a string path or type, or of another type, are passed over.
    hub_.setListing(kAsrRepo, "",
        R"([{"path":"a.json"},{"type":"file"},{"path":1,"type":"file"},{"path":"b.json","type":"symlink"},)"
        R"({"path":"c.json","type":"file","size":2}, 7, "x"])");
    // Only c.json has both a string path and type "file". The run still throws a
    // HuggingFaceDownloadError, but c.json has already been stored by then.
    hub_.addFile(kAsrRepo, "c.json", "{}");
    EXPECT_THROW(DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}), Error);
    EXPECT_EQ(filesBelow(folder), (Files { { "c.json", "{}" } }));
}

TEST_F(DownloadUtilsTest, ListedPathsThatCouldLeaveTheRepositoryFolderAreRefusedBeforeAnythingIsWritten)
{
    const std::vector<std::string> unsafe = { "../../escaped.json", "/absolute.json", "Encoder.mlmodelc//x.json",
        "./dot.json", "Encoder.mlmodelc/../../../escaped.json" };
    for (std::size_t index = 0; index < unsafe.size(); ++index) {
        // Each case has its own root, with models three levels below it at root/a/b/Models. So
        // "../../escaped.json" taken from the repository folder resolves to root/a/b/escaped.json,
        // which is still inside root, where filesBelow would find it.
        const std::filesystem::path root = sandbox_ / ("case" + std::to_string(index));
        // An absolute path aims inside this case's folder, so that a
        // download that obeyed it would show up below.
        const std::string path = unsafe[index] == "/absolute.json" ? (root / "absolute.json").string() : unsafe[index];
        SCOPED_TRACE(path);
        LoopbackHub hub;
        ScopedEnvironment registry;
        registry.set("REGISTRY_URL", hub.baseURL());
        const std::filesystem::path models = root / "a" / "b" / "Models";
        // config.json is a harmless file listed first. An empty root therefore shows that the
        // whole listing is checked before any file is written, even a safe one.
        hub.addFile(kAsrRepo, "config.json", "{}");
        hub.addFile(kAsrRepo, path, "evil");
        hub.setListing(kAsrRepo, "",
            Platform::json::Json::array({ { { "path", "config.json" }, { "type", "file" }, { "size", 2 } },
                                            { { "path", path }, { "type", "file" }, { "size", 4 } } })
                .dump());

        const Error error
            = downloadError([&] { DownloadUtils::downloadRepo(Repo::parakeet, models, std::nullopt, {}); });
        EXPECT_EQ(error.kind(), Error::Kind::invalidResponse);
        EXPECT_TRUE(filesBelow(root).empty());
        // No /resolve/ request may appear at all: the listing is rejected before any download
        // starts.
        for (const std::string& request : hub.requestedPaths()) {
            EXPECT_EQ(request.find("/resolve/"), std::string::npos) << request;
        }
    }

    // The same under a sub-path, where the sub-path level is dropped first.
    hub_.setListing(kEouRepo, "160ms", R"([{"path":"160ms/../../../escaped.json","type":"file","size":4}])");
    // Dropping "160ms" leaves "../../../escaped.json", which must be refused as well, and nothing
    // may appear anywhere in the sandbox.
    EXPECT_THROW(DownloadUtils::downloadRepo(Repo::parakeetEou160, models_, std::nullopt, {}), Error);
    EXPECT_TRUE(filesBelow(sandbox_).empty());
}

TEST_F(DownloadUtilsTest, ListedDirectoriesThatCouldNameAnotherPlaceOnTheHubAreRefusedBeforeTheirRequest)
{
    // Covers plain traversal, traversal that stays inside the repository, percent-encoded dots and
    // slashes, an empty segment and a lone ".". All of them must be refused.
    const struct {
        Repo repo;
        std::string hubRepo;
        std::string root;
        std::string directory;
    } cases[] = {
        { Repo::parakeet, kAsrRepo, "", "Encoder.mlmodelc/../../../../Other/private" },
        { Repo::parakeet, kAsrRepo, "", "Encoder.mlmodelc/../Decoder.mlmodelc" },
        { Repo::parakeet, kAsrRepo, "", "Encoder.mlmodelc/%2e%2e/%2E%2E/x" },
        { Repo::parakeet, kAsrRepo, "", "Encoder.mlmodelc/a%2f..%2f..%2fx" },
        { Repo::parakeet, kAsrRepo, "", "Encoder.mlmodelc//x" },
        { Repo::parakeet, kAsrRepo, "", "Encoder.mlmodelc/." },
        { Repo::parakeetEou160, kEouRepo, "160ms", "160ms/../../../Other/private" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        hub_.setListing(c.hubRepo, c.root,
            Platform::json::Json::array({ { { "path", c.directory }, { "type", "directory" } } }).dump());
        // Requests are counted from here on because hub_ is shared across cases.
        const std::size_t before = hub_.requests().size();

        const Error error = downloadError([&] { DownloadUtils::downloadRepo(c.repo, models_, std::nullopt, {}); });
        EXPECT_EQ(error.kind(), Error::Kind::invalidResponse);
        const auto paths = hub_.requestedPaths();
        // Only the parent listing follows: the bad directory is rejected before any request is
        // made for it.
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
            std::vector<std::string> { LoopbackHub::listingPath(c.hubRepo, c.root) });
    }
    EXPECT_TRUE(filesBelow(models_).empty());
}

// A hub whose every directory lists one more inside it would otherwise be
// walked until the stack runs out.
TEST_F(DownloadUtilsTest, AListingNestedWithoutEndIsRefusedAtABoundedDepth)
{
    // Builds a chain of listings Encoder.mlmodelc, Encoder.mlmodelc/a, Encoder.mlmodelc/a/a and so
    // on, 101 levels deep, each naming only the next one.
    std::string directory = "Encoder.mlmodelc";
    hub_.setListing(
        kAsrRepo, "", Platform::json::Json::array({ { { "path", directory }, { "type", "directory" } } }).dump());
    for (int level = 0; level < 100; ++level) {
        const std::string inner = directory + "/a";
        hub_.setListing(kAsrRepo, directory,
            Platform::json::Json::array({ { { "path", inner }, { "type", "directory" } } }).dump());
        directory = inner;
    }
    const std::size_t before = hub_.requests().size();

    const Error error = downloadError([&] { DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}); });
    EXPECT_EQ(error.kind(), Error::Kind::invalidResponse);
    // The walk must give up with invalidResponse after fewer than 70 requests, well short of the
    // 101 levels, and store nothing.
    EXPECT_LT(hub_.requests().size() - before, 70u);
    EXPECT_TRUE(filesBelow(models_).empty());
}

TEST_F(DownloadUtilsTest, ListedSizesAddingUpPastTheLargestIntegerKeepProgressBetweenZeroAndHalf)
{
    // Wrapped, the total of these would be 17 bytes and the first stored
    // file alone far beyond it.
    hub_.addFile(kAsrRepo, "Decoder.mlmodelc/model.pt", "d", INT64_MAX);
    hub_.addFile(kAsrRepo, "Encoder.mlmodelc/model.pt", "e", INT64_MAX - 1);
    hub_.addFile(kAsrRepo, "JointDecision.mlmodelc/model.pt", "j", 10);
    hub_.addFile(kAsrRepo, "Preprocessor.mlmodelc/model.pt", "p", 10);
    DownloadProgressRecorder progress;

    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, progress.handler());

    double previous = 0.0;
    for (const Progress& report : progress.reports()) {
        EXPECT_GE(report.fractionCompleted, previous);
        EXPECT_LE(report.fractionCompleted, 0.5);
        previous = report.fractionCompleted;
    }
    EXPECT_EQ(progress.reports().back(), (Progress { 0.5, Phase::downloading(4, 4) }));
}

TEST_F(DownloadUtilsTest, ADirectoryListedAgainIsWalkedOnce)
{
    addAsrModels();
    // Encoder's listing names Encoder.mlmodelc itself as a subdirectory. The walk must ask for
    // that listing only once rather than loop on it.
    hub_.setListing(kAsrRepo, "Encoder.mlmodelc",
        R"([{"path":"Encoder.mlmodelc","type":"directory"},{"path":"Encoder.mlmodelc/model.pt","type":"file","size":15}])");
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {});
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(kAsrRepo, "Encoder.mlmodelc")), 1u);
}

TEST_F(DownloadUtilsTest, HubRequestsFollowRedirectsToStorage)
{
    addAsrModels();
    hub_.addFile("storage", "blob", "redirected weights");
    // A 302 whose Location points to another path on the same hub. The stored file must hold what
    // that other path serves.
    LoopbackHub::Reply moved = LoopbackHub::Reply::withStatus(302);
    moved.headers.emplace_back("Location", LoopbackHub::filePath("storage", "blob"));
    hub_.script(LoopbackHub::filePath(kAsrRepo, "Encoder.mlmodelc/model.pt"), moved);

    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {});
    EXPECT_EQ(
        filesBelow(models_ / "parakeet-tdt-0.6b-v3-coreml").at("Encoder.mlmodelc/model.pt"), "redirected weights");
}

TEST_F(DownloadUtilsTest, ProgressCountsBytesAgainstTheListedTotal)
{
    // 400 listed bytes in a required directory, an empty file, and a file
    // of unknown size that counts nothing.
    hub_.addFile(kAsrRepo, "Decoder.mlmodelc/model.pt", std::string(100, 'd'));
    hub_.addFile(kAsrRepo, "Encoder.mlmodelc/model.pt", std::string(300, 'e'));
    hub_.addFile(kAsrRepo, "JointDecision.mlmodelc/model.pt", "", 0);
    hub_.addFile(kAsrRepo, "Preprocessor.mlmodelc/model.pt", std::string(50, 'p'), std::nullopt);
    DownloadProgressRecorder progress;

    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, progress.handler());

    const std::vector<Progress> reports = progress.reports();
    ASSERT_GE(reports.size(), 4u);
    // The first report is the listing phase at 0. Every later one is in the downloading phase with
    // 4 files in total, rising and capped at 0.5.
    EXPECT_EQ(reports.front(), (Progress { 0.0, Phase::listing() }));
    std::map<long, std::vector<double>> byCompleted;
    double previous = 0.0;
    for (std::size_t i = 1; i < reports.size(); ++i) {
        const Progress& report = reports[i];
        ASSERT_EQ(report.phase.kind, Phase::Kind::downloading);
        EXPECT_EQ(report.phase.total, 4);
        EXPECT_GE(report.fractionCompleted, previous);
        EXPECT_LE(report.fractionCompleted, 0.5);
        previous = report.fractionCompleted;
        // Reports are grouped by completed file count. The fraction is 0.5 × bytes so far / 400,
        // so Decoder alone reaches 0.5 × 100 / 400 = 0.125, and Encoder brings it to 0.5 × 400 /
        // 400 = 0.5.
        byCompleted[report.phase.completedFiles].push_back(report.fractionCompleted);
    }
    // Bytes of Decoder (100 of 400) while it arrives, then its stored report.
    ASSERT_FALSE(byCompleted[0].empty());
    EXPECT_GT(byCompleted[0].back(), 0.0);
    EXPECT_LE(byCompleted[0].back(), 0.125);
    EXPECT_EQ(byCompleted[1].front(), 0.125);
    // Encoder's bytes carry it on to 0.5, then its stored report.
    EXPECT_EQ(byCompleted[1].back(), 0.5);
    EXPECT_EQ(byCompleted[2], std::vector<double> { 0.5 });
    // The empty file is created without a report; the file of unknown size
    // counts no bytes.
    EXPECT_EQ(reports.back(), (Progress { 0.5, Phase::downloading(4, 4) }));
    // The empty file is created on disk without any request to the hub.
    EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(kAsrRepo, "JointDecision.mlmodelc/model.pt")), 0u);
    EXPECT_EQ(filesBelow(models_ / "parakeet-tdt-0.6b-v3-coreml").at("JointDecision.mlmodelc/model.pt"), "");
}

TEST_F(DownloadUtilsTest, ProgressCountsFilesWhenNoSizeIsKnownAndNeverPassesHalfWhenBytesOverrun)
{
    for (const char* name : { "Decoder", "Encoder", "JointDecision", "Preprocessor" }) {
        hub_.addFile(kAsrRepo, std::string(name) + ".mlmodelc/model.pt", std::string(1000, 'x'), std::nullopt);
    }
    DownloadProgressRecorder unknown;
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, unknown.handler());
    // With no sizes at all, progress moves only by whole files: 0.5 × k / 4 after k files, with no
    // reports in between.
    EXPECT_THAT(unknown.reports(),
        ElementsAre(Progress { 0.0, Phase::listing() }, Progress { 0.125, Phase::downloading(1, 4) },
            Progress { 0.25, Phase::downloading(2, 4) }, Progress { 0.375, Phase::downloading(3, 4) },
            Progress { 0.5, Phase::downloading(4, 4) }));

    // Listed as 10 bytes each, 1000 arrive.
    for (const char* name : { "Decoder", "Encoder", "JointDecision", "Preprocessor" }) {
        hub_.addFile(kAsrRepo, std::string(name) + ".mlmodelc/model.pt", std::string(1000, 'y'), 10);
    }
    DownloadProgressRecorder overrun;
    // A new models folder, so all four files are downloaded again with the re-added 1000-byte
    // content. The bytes beyond the listed 40 must not push progress past 0.5.
    DownloadUtils::downloadRepo(Repo::parakeet, sandbox_ / "overrun", std::nullopt, overrun.handler());
    for (const Progress& report : overrun.reports()) {
        EXPECT_LE(report.fractionCompleted, 0.5);
    }
    EXPECT_EQ(overrun.reports().back(), (Progress { 0.5, Phase::downloading(4, 4) }));
}

TEST_F(DownloadUtilsTest, ARepositoryAlreadyOnDiskOnlyListsAndLogs)
{
    addAsrModels();
    hub_.addFile(kAsrRepo, "parakeet_vocab.json", "{}");
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {});
    const std::size_t requestsBefore = hub_.requests().size();
    const std::size_t linesBefore = log_.messages().size();
    DownloadProgressRecorder progress;

    // The second run on the same folder sends only listing requests, gives one listing report and
    // logs three lines. The count of 5 includes files already on disk.
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, progress.handler());

    EXPECT_THAT(progress.reports(), ElementsAre(Progress { 0.0, Phase::listing() }));
    const auto requests = hub_.requestedPaths();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find("/tree/main"), std::string::npos) << requests[i];
    }
    const auto lines = log_.messages();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()),
        (std::vector<std::string> { "Downloading parakeet-tdt-0.6b-v3-coreml from HuggingFace...",
            "Found 5 files to download", "Downloaded all required models for parakeet-tdt-0.6b-v3-coreml" }));
}

TEST_F(DownloadUtilsTest, LogsEveryTenthFileAndTheLast)
{
    addAsrModels();
    // The 21 extra JSON files at the root make 25 files in all. The count is logged only at 10, 20
    // and the final 25.
    for (int i = 0; i < 21; ++i) {
        hub_.addFile(kAsrRepo, "config" + std::to_string(100 + i) + ".json", "{}");
    }
    DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {});
    EXPECT_THAT(messagesStartingWith(log_, "Downloaded "),
        ElementsAre("Downloaded 10/25 files", "Downloaded 20/25 files", "Downloaded 25/25 files",
            "Downloaded all required models for parakeet-tdt-0.6b-v3-coreml"));
    EXPECT_THAT(messagesStartingWith(log_, "Found "), ElementsAre("Found 25 files to download"));
}

TEST_F(DownloadUtilsTest, TheFirstTokenVariableSetWinsEvenWhenEmpty)
{
    addAsrModels();
    const struct {
        std::optional<std::string> hfToken;
        std::optional<std::string> hubToken;
        std::optional<std::string> apiToken;
        std::optional<std::string> token;
        std::optional<std::string> header;
    } cases[] = {
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "hf", "hub", "api", "hf", "Bearer hf" },
        { std::nullopt, "hub", "api", "hub", "Bearer hub" },
        { std::nullopt, std::nullopt, "api", "api", "Bearer api" },
        // "Bearer " and nothing after it; the hub drops the trailing space as
        // HTTP allows.
        { "", "hub", std::nullopt, "", "Bearer" },
        { std::nullopt, "", "api", "", "Bearer" },
    };
    // The URL is resolved through ModelRegistry, which the fixture points at hub_.
    const auto url = Murmuro::ModelRegistry::resolveModel(kAsrRepo, "Encoder.mlmodelc/model.pt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.value_or("(none)"));
        // The three variables are held by a ScopedEnvironment for this case only, and only those
        // the case names are set.
        ScopedEnvironment tokens { "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN" };
        const auto setIf = [&tokens](const char* name, const std::optional<std::string>& value) {
            if (value) {
                tokens.set(name, *value);
            }
        };
        setIf("HF_TOKEN", c.hfToken);
        setIf("HUGGING_FACE_HUB_TOKEN", c.hubToken);
        setIf("HUGGINGFACEHUB_API_TOKEN", c.apiToken);
        EXPECT_EQ(DownloadUtils::huggingFaceToken(), c.token);

        const std::size_t before = hub_.requests().size();
        EXPECT_EQ(DownloadUtils::fetchWithAuth(url).statusCode, 200);
        // A folder named after the current request count is new for each case, so the run
        // downloads afresh and sends more than two requests. Every request, from fetchWithAuth and
        // downloadRepo alike, must carry the expected header, or none.
        DownloadUtils::downloadRepo(Repo::parakeet, sandbox_ / std::to_string(before), std::nullopt, {});
        const auto requests = hub_.requests();
        ASSERT_GT(requests.size(), before + 2);
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].authorization, c.header) << requests[i].path;
        }
    }
}

TEST_F(DownloadUtilsTest, CancellationStopsAStalledFileTransfer)
{
    addAsrModels();
    // The hub holds the transfer of Encoder's model.pt open without sending it.
    hub_.script(LoopbackHub::filePath(kAsrRepo, "Encoder.mlmodelc/model.pt"), LoopbackHub::Reply::stalled());
    Platform::CancellationSource source;
    std::exception_ptr outcome;
    // The download runs on its own thread so the test can cancel it. Its exception is saved into
    // outcome because an exception cannot cross the join.
    std::thread download([&] {
        try {
            DownloadUtils::downloadRepo(Repo::parakeet, models_, std::nullopt, {}, source.token());
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    // The test cancels only after the hub reports the stall, so cancellation has to interrupt a
    // transfer already in progress.
    hub_.waitForStall();
    source.cancel();
    download.join();
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), Platform::CancellationError);
}

TEST_F(DownloadUtilsTest, FetchHuggingFaceFileBacksOffExponentiallyAndIgnoresRetryAfter)
{
    using Reply = LoopbackHub::Reply;
    // Waits double from minBackoff after each failed attempt, 1.0 then 2.0 or 0.5 then 1.0, and a
    // Retry-After of 120 is ignored. A 500 counts as invalidResponse and is retried. Its warning
    // shows ".." because the error text already ends in a full stop.
    const struct {
        const char* name;
        std::vector<Reply> replies;
        int maxAttempts;
        double minBackoff;
        std::optional<std::string> body;
        std::optional<long> rateLimitStatus;
        std::vector<double> waits;
        std::vector<std::string> warnings;
    } cases[] = {
        { "429 with Retry-After, 503, then success", { Reply::rateLimited(429, "120"), Reply::rateLimited(503) }, 3,
            1.0, "vocab", std::nullopt, { 1.0, 2.0 },
            { "Download attempt 1 for vocab failed: Hugging Face rate limit encountered: HTTP 429. Retrying in 1.0s.",
                "Download attempt 2 for vocab failed: Hugging Face rate limit encountered: HTTP 503. Retrying in "
                "2.0s." } },
        { "429 without Retry-After until out of attempts",
            { Reply::rateLimited(429), Reply::rateLimited(429), Reply::rateLimited(429) }, 3, 0.5, std::nullopt, 429L,
            { 0.5, 1.0 },
            { "Download attempt 1 for vocab failed: Hugging Face rate limit encountered: HTTP 429. Retrying in 0.5s.",
                "Download attempt 2 for vocab failed: Hugging Face rate limit encountered: HTTP 429. Retrying in "
                "1.0s." } },
        { "404 with one attempt", { Reply::withStatus(404, "Entry not found") }, 1, 1.0, std::nullopt, std::nullopt, {},
            {} },
        { "500 then success", { Reply::withStatus(500) }, 4, 1.5, "vocab", std::nullopt, { 1.5 },
            { "Download attempt 1 for vocab failed: Received an invalid response from Hugging Face.. Retrying in "
              "1.5s." } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub hub;
        hub.addFile(kKokoroRepo, "vocab.json", "vocab");
        const std::string path = LoopbackHub::filePath(kKokoroRepo, "vocab.json");
        for (const Reply& reply : c.replies) {
            hub.script(path, reply);
        }
        const SystemLogRecorder log { "DownloadUtils" };
        RecordingSleeper sleeper;
        // The URL is built straight from this hub's base URL, so no registry variable is needed
        // here.
        const auto url = *Platform::net::Url::parse(hub.baseURL() + path);

        // A returned body is compared with the expected one. A thrown error may occur only where
        // no body is expected, and it must carry the expected kind.
        try {
            EXPECT_EQ(
                DownloadUtils::fetchHuggingFaceFile(url, "vocab", c.maxAttempts, c.minBackoff, {}, sleeper), c.body);
        } catch (const Error& error) {
            EXPECT_FALSE(c.body);
            if (c.rateLimitStatus) {
                EXPECT_EQ(error.kind(), Error::Kind::rateLimited);
                EXPECT_EQ(error.statusCode(), *c.rateLimitStatus);
            } else {
                EXPECT_EQ(error.kind(), Error::Kind::invalidResponse);
            }
        }
        EXPECT_EQ(sleeper.waits(), c.waits);
        EXPECT_EQ(log.messages(), c.warnings);
        // Scripted replies are used one per request, after which the real file is served. So the
        // request count is the number of replies plus 1, capped at maxAttempts: for example, 3 for
        // the repeated 429s and 1 for the 404.
        EXPECT_EQ(hub.requestCount(path), std::min<std::size_t>(c.replies.size() + 1, c.maxAttempts));
    }
}

TEST_F(DownloadUtilsTest, FetchHuggingFaceFileRetriesTransportFailuresAndStopsOnCancellation)
{
    hub_.addFile(kKokoroRepo, "vocab.json", "vocab");
    const auto url = *Platform::net::Url::parse(hub_.baseURL() + LoopbackHub::filePath(kKokoroRepo, "vocab.json"));
    {
        // The hub is created and then destroyed so that nothing serves its URL any more. Both
        // attempts fail in transport, with one 1.0 wait between them, and the NetworkError comes
        // out.
        std::optional<LoopbackHub> gone(std::in_place);
        const auto deadUrl = *Platform::net::Url::parse(gone->baseURL() + "/x");
        gone.reset();
        RecordingSleeper sleeper;
        EXPECT_THROW(
            DownloadUtils::fetchHuggingFaceFile(deadUrl, "dead", 2, 1.0, {}, sleeper), Platform::net::NetworkError);
        EXPECT_EQ(sleeper.waits(), std::vector<double> { 1.0 });
    }

    hub_.script(LoopbackHub::filePath(kKokoroRepo, "vocab.json"), LoopbackHub::Reply::rateLimited(503));
    Platform::CancellationSource source;
    // The token is cancelled before the call, and the call must throw CancellationError even
    // though a retriable 503 is scripted.
    source.cancel();
    RecordingSleeper sleeper;
    EXPECT_THROW(DownloadUtils::fetchHuggingFaceFile(url, "vocab", 3, 1.0, source.token(), sleeper),
        Platform::CancellationError);
}

TEST_F(DownloadUtilsTest, FetchHuggingFaceFileRejectsArgumentsOutsideItsRange)
{
    hub_.addFile(kKokoroRepo, "vocab.json", "vocab");
    const auto url = *Platform::net::Url::parse(hub_.baseURL() + LoopbackHub::filePath(kKokoroRepo, "vocab.json"));
    RecordingSleeper sleeper;
    const struct {
        int maxAttempts;
        double minBackoff;
    } cases[] = { { 0, 1.0 }, { -3, 1.0 }, { 3, -0.5 }, { 3, std::nan("") }, { 3, INFINITY }, { 80, 1.0 } };
    for (const auto& c : cases) {
        EXPECT_THROW(DownloadUtils::fetchHuggingFaceFile(url, "vocab", c.maxAttempts, c.minBackoff, {}, sleeper),
            std::invalid_argument);
    }
    // Every rejection happens before any request reaches the hub.
    EXPECT_TRUE(hub_.requests().empty());
    EXPECT_EQ(DownloadUtils::fetchHuggingFaceFile(url, "vocab", 80, 0.0, {}, sleeper), "vocab");
}
