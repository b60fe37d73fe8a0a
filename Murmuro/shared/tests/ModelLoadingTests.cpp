#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelFileError.h"
#include "Murmuro/shared/SystemInfo.h"
#include "Murmuro/testing/DownloadProgressRecorder.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

using Murmuro::AppLogger;
using Murmuro::DownloadUtils;
using Murmuro::ModelFileError;
using Murmuro::Repo;
using Murmuro::testing::contentOf;
using Murmuro::testing::DownloadProgressRecorder;
using Murmuro::testing::Files;
using Murmuro::testing::filesBelow;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::ModelHubTest;
using Murmuro::testing::ScopedEnvironment;
using Murmuro::testing::SystemLogRecorder;
using Murmuro::testing::writeFile;
using Platform::ml::ComputeUnits;
using testing::ElementsAre;
using testing::IsEmpty;

using Phase = DownloadUtils::DownloadPhase;
using Progress = DownloadUtils::DownloadProgress;

namespace {

const std::string kHubRepo = "Ondaria/parakeet-tdt-0.6b-v3-coreml";
const std::string kFolder = "parakeet-tdt-0.6b-v3-coreml";
const std::vector<std::string> kModels { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
    "JointDecision.mlmodelc" };

// One tiny TorchScript module, written once and served as every model.
const std::string& modelBytes()
{
    static const std::string bytes = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path()
            / ("model-loading-template-" + std::to_string(::getpid())) / "Model.mlmodelc";
        Platform::ml::ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"out": inputs["x"] + 1.0}
)");
        std::string content = contentOf(folder / "model.pt");
        std::filesystem::remove_all(folder.parent_path());
        return content;
    }();
    return bytes;
}

using Line = SystemLogRecorder::Line;

// The recorded lines but the once-per-process host line.
std::vector<Line> linesWithoutHost(const SystemLogRecorder& log)
{
    std::vector<Line> lines;
    for (const Line& line : log.lines()) {
        if (line.message.rfind("Host environment: ", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The messages without the host line and the per-model timing lines.
std::vector<std::string> messagesWithoutTimings(const SystemLogRecorder& log)
{
    std::vector<std::string> messages;
    for (const Line& line : linesWithoutHost(log)) {
        if (line.message.rfind("Compiled model ", 0) != 0) {
            messages.push_back(line.message);
        }
    }
    return messages;
}

Progress progress(double fraction, Phase phase)
{
    return Progress { fraction, std::move(phase) };
}

// A model cache in a sandbox, with the hub as registry.
class ModelLoadingTest : public ModelHubTest {
protected:
    ModelLoadingTest()
        : ModelHubTest("model-loading")
    {
        models_ = sandbox_ / "Models";
        repoPath_ = models_ / kFolder;
    }

    // Listed without sizes, so the download reports one step per file.
    static void serveModels(LoopbackHub& hub)
    {
        for (const std::string& name : kModels) {
            hub.addFile(kHubRepo, name + "/model.pt", modelBytes(), std::nullopt);
        }
    }

    static void fillCache(const std::filesystem::path& repoPath)
    {
        for (const std::string& name : kModels) {
            writeFile(repoPath / name / "model.pt", modelBytes());
        }
    }

    std::size_t listingRequests() const { return hub_.requestCount(LoopbackHub::listingPath(kHubRepo)); }

    DownloadUtils::LoadedModels load(const std::vector<std::string>& names, ComputeUnits units = ComputeUnits::all,
        const DownloadUtils::ProgressHandler& handler = {}, const Platform::CancellationToken& token = {})
    {
        return DownloadUtils::loadModels(Repo::parakeet, names, models_, units, std::nullopt, handler, token);
    }

    std::filesystem::path models_;
    std::filesystem::path repoPath_;
    SystemLogRecorder log_ { "DownloadUtils" };
    DownloadProgressRecorder progress_;
};

template <typename Action> ModelFileError modelFileError(Action action)
{
    try {
        action();
    } catch (const ModelFileError& error) {
        return error;
    }
    ADD_FAILURE() << "no ModelFileError";
    return ModelFileError(ModelFileError::Kind::fileNoSuchFile, {}, "");
}

} // namespace

TEST_F(ModelLoadingTest, CompleteCacheOpensTheModelsWithoutTheNetwork)
{
    fillCache(repoPath_);

    const auto models
        = load({ "Preprocessor.mlmodelc", "Encoder.mlmodelc" }, ComputeUnits::cpuAndGPU, progress_.handler());

    EXPECT_THAT(hub_.requests(), IsEmpty());
    ASSERT_EQ(models.size(), 2u);
    for (const auto& [name, model] : models) {
        ASSERT_NE(model, nullptr) << name;
        EXPECT_EQ(model->configuration().computeUnits, ComputeUnits::cpuAndGPU);
        EXPECT_TRUE(model->configuration().allowLowPrecisionAccumulationOnGPU);
    }
    EXPECT_THAT(progress_.reports(),
        ElementsAre(progress(0.5, Phase::downloading(0, 0)), progress(0.5, Phase::compiling("Preprocessor.mlmodelc")),
            progress(0.75, Phase::compiling("Encoder.mlmodelc")), progress(1.0, Phase::compiling(""))));

    const auto lines = linesWithoutHost(log_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (Line { AppLogger::SystemLogType::info, "Found " + kFolder + " locally, no download needed" }));
    const std::string summary = Murmuro::SystemInfo::summary();
    for (std::size_t i = 1; i < 3; ++i) {
        const std::string& message = lines[i].message;
        EXPECT_EQ(lines[i].type, AppLogger::SystemLogType::info);
        EXPECT_TRUE(std::regex_search(message,
            std::regex("^Compiled model " + std::string(i == 1 ? "Preprocessor" : "Encoder")
                + "\\.mlmodelc in [0-9]+\\.[0-9]{2} ms :: ")))
            << message;
        EXPECT_TRUE(message.size() > summary.size() && message.substr(message.size() - summary.size()) == summary)
            << message;
    }
}

TEST_F(ModelLoadingTest, BrokenModelDeletesTheRepositoryAndFetchesItOnce)
{
    serveModels(hub_);
    fillCache(repoPath_);
    std::filesystem::remove(repoPath_ / "Encoder.mlmodelc" / "model.pt");
    writeFile(repoPath_ / "Encoder.mlmodelc" / "weights.bin", "partial");

    testing::internal::CaptureStderr();
    const auto models = load({ "Preprocessor.mlmodelc", "Encoder.mlmodelc" }, ComputeUnits::all, progress_.handler());
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(models.size(), 2u);
    EXPECT_EQ(listingRequests(), 1u);
    // The folder was deleted before the fetch: nothing of the old encoder is left.
    EXPECT_FALSE(std::filesystem::exists(repoPath_ / "Encoder.mlmodelc" / "weights.bin"));
    EXPECT_EQ(contentOf(repoPath_ / "Encoder.mlmodelc" / "model.pt"), modelBytes());
    EXPECT_THAT(progress_.reports(),
        ElementsAre(progress(0.5, Phase::downloading(0, 0)), progress(0.5, Phase::compiling("Preprocessor.mlmodelc")),
            progress(0.0, Phase::listing()), progress(0.125, Phase::downloading(1, 4)),
            progress(0.25, Phase::downloading(2, 4)), progress(0.375, Phase::downloading(3, 4)),
            progress(0.5, Phase::downloading(4, 4)), progress(0.5, Phase::compiling("Preprocessor.mlmodelc")),
            progress(0.75, Phase::compiling("Encoder.mlmodelc")), progress(1.0, Phase::compiling(""))));

    EXPECT_THAT(messagesWithoutTimings(log_),
        ElementsAre("Found " + kFolder + " locally, no download needed", "Missing coremldata.bin in Encoder.mlmodelc",
            "First load failed: Missing coremldata.bin in model: Encoder.mlmodelc",
            "Deleting cache and re-downloading\u2026", "Models not found in cache at " + repoPath_.string(),
            "Downloading " + kFolder + " from HuggingFace...", "Found 4 files to download", "Downloaded 4/4 files",
            "Downloaded all required models for " + kFolder));
    EXPECT_THAT(
        console, testing::HasSubstr("[ERROR] [Murmuro.DownloadUtils] Missing coremldata.bin in Encoder.mlmodelc\n"));
    EXPECT_THAT(console,
        testing::HasSubstr("[WARN] [Murmuro.DownloadUtils] First load failed: Missing coremldata.bin in model: "
                           "Encoder.mlmodelc\n"));
}

TEST_F(ModelLoadingTest, UnusableRequestedModelFailsBothAttemptsWithAFileError)
{
    const struct {
        const char* name;
        std::string requested;
        std::function<void(LoopbackHub&)> serve;
        ModelFileError::Kind kind;
        std::string path; // below the repository folder
        std::string description;
    } cases[] = {
        { "absent", "Absent.mlmodelc", [](LoopbackHub& hub) { serveModels(hub); }, ModelFileError::Kind::fileNoSuchFile,
            "Absent.mlmodelc", "Model file not found: Absent.mlmodelc" },
        { "plain file", "config.json",
            [](LoopbackHub& hub) {
                serveModels(hub);
                hub.addFile(kHubRepo, "config.json", "{}");
            },
            ModelFileError::Kind::fileReadCorruptFile, "config.json", "Model path is not a directory: config.json" },
        { "no marker", "Encoder.mlmodelc",
            [](LoopbackHub& hub) {
                for (const std::string& name : kModels) {
                    hub.addFile(
                        kHubRepo, name + (name == "Encoder.mlmodelc" ? "/weights.bin" : "/model.pt"), modelBytes());
                }
            },
            ModelFileError::Kind::fileReadCorruptFile, "Encoder.mlmodelc/model.pt",
            "Missing coremldata.bin in model: Encoder.mlmodelc" },
        { "another platform's bundle", "Encoder.mlmodelc",
            [](LoopbackHub& hub) {
                for (const std::string& name : kModels) {
                    hub.addFile(
                        kHubRepo, name + (name == "Encoder.mlmodelc" ? "/coremldata.bin" : "/model.pt"), modelBytes());
                }
            },
            ModelFileError::Kind::fileReadCorruptFile, "Encoder.mlmodelc/model.pt",
            "Missing coremldata.bin in model: Encoder.mlmodelc (a compiled bundle of another platform, which cannot "
            "run here: write the model folders with scripts/convert-models, as the README's \"Models\" says)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(models_);
        LoopbackHub hub;
        environment_.set("REGISTRY_URL", hub.baseURL());
        c.serve(hub);

        const ModelFileError error = modelFileError([&] { load({ c.requested }); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), static_cast<long>(c.kind));
        EXPECT_EQ(error.path(), repoPath_ / c.path);
        EXPECT_EQ(std::string(error.what()), c.description);
        EXPECT_EQ(hub.requestCount(LoopbackHub::listingPath(kHubRepo)), 2u) << "one fetch per attempt";
    }
}

TEST_F(ModelLoadingTest, SecondFailureReachesTheCallerAfterAFailedDownloadWasCleanedUp)
{
    serveModels(hub_);
    writeFile(repoPath_ / "stale.txt", "left by an older release");
    hub_.script(LoopbackHub::listingPath(kHubRepo), LoopbackHub::Reply::rateLimited(503));

    const ModelFileError error = modelFileError([&] { load({ "Absent.mlmodelc" }); });

    EXPECT_EQ(error.kind(), ModelFileError::Kind::fileNoSuchFile);
    EXPECT_FALSE(std::filesystem::exists(repoPath_ / "stale.txt"));
    EXPECT_THAT(messagesWithoutTimings(log_),
        testing::Contains("First load failed: Hugging Face rate limit encountered: Rate limited while listing files"));
    EXPECT_EQ(listingRequests(), 2u);
}

TEST_F(ModelLoadingTest, CacheResetRemovesLinksButNeverTheirTargets)
{
    // The application links its bundled model folders into the cache: once a
    // single model, once the whole repository folder.
    const std::filesystem::path bundle = sandbox_ / "Bundle";
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        { "linked model",
            [&] {
                fillCache(repoPath_);
                writeFile(bundle / "Extra.mlmodelc" / "model.pt", "bundled");
                std::filesystem::create_directory_symlink(bundle / "Extra.mlmodelc", repoPath_ / "Extra.mlmodelc");
            } },
        { "linked repository",
            [&] {
                fillCache(bundle / kFolder);
                writeFile(bundle / "Extra.mlmodelc" / "model.pt", "bundled");
                std::filesystem::create_directories(models_);
                std::filesystem::create_directory_symlink(bundle / kFolder, repoPath_);
            } },
    };
    serveModels(hub_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(sandbox_);
        c.arrange();
        std::filesystem::remove(std::filesystem::canonical(repoPath_) / "Encoder.mlmodelc" / "model.pt");
        const Files bundled = filesBelow(bundle);

        EXPECT_EQ(load({ "Encoder.mlmodelc" }).size(), 1u);

        EXPECT_EQ(filesBelow(bundle), bundled);
        EXPECT_FALSE(std::filesystem::is_symlink(repoPath_));
        EXPECT_FALSE(std::filesystem::exists(repoPath_ / "Extra.mlmodelc"));
        EXPECT_EQ(contentOf(repoPath_ / "Encoder.mlmodelc" / "model.pt"), modelBytes());
    }
}

TEST_F(ModelLoadingTest, CancelledLoadKeepsTheCacheAndDoesNotRetry)
{
    fillCache(repoPath_);
    Platform::CancellationSource source;
    source.cancel();

    EXPECT_THROW(load(kModels, ComputeUnits::all, {}, source.token()), Platform::CancellationError);

    EXPECT_THAT(messagesWithoutTimings(log_), IsEmpty());
    for (const std::string& name : kModels) {
        EXPECT_TRUE(std::filesystem::exists(repoPath_ / name / "model.pt")) << name;
    }
}

TEST_F(ModelLoadingTest, NoRequestedNamesStillMakesTheRepositoryComplete)
{
    serveModels(hub_);

    EXPECT_THAT(load({}, ComputeUnits::all, progress_.handler()), IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(repoPath_ / "JointDecision.mlmodelc" / "model.pt"));
    EXPECT_EQ(progress_.reports().back(), progress(1.0, Phase::compiling("")));

    DownloadProgressRecorder again;
    EXPECT_THAT(load({}, ComputeUnits::all, again.handler()), IsEmpty());
    EXPECT_THAT(
        again.reports(), ElementsAre(progress(0.5, Phase::downloading(0, 0)), progress(1.0, Phase::compiling(""))));
    EXPECT_EQ(listingRequests(), 1u);
}

TEST_F(ModelLoadingTest, ClearingRemovesOnlyTheModelCaches)
{
    DownloadUtils::clearModelCache(Repo::parakeet, models_); // nothing there: no failure

    fillCache(repoPath_);
    writeFile(models_ / "kokoro" / "kokoro.mlmodelc" / "model.pt", "other family");
    DownloadUtils::clearModelCache(Repo::parakeet, models_);
    EXPECT_FALSE(std::filesystem::exists(repoPath_));
    EXPECT_TRUE(std::filesystem::exists(models_ / "kokoro" / "kokoro.mlmodelc" / "model.pt"));

    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    environment.set("HOME", (sandbox_ / "home").string());
    writeFile(sandbox_ / "data" / "Murmuro" / "Models" / kFolder / "x", "x");
    writeFile(sandbox_ / "data" / "Murmuro" / "Sessions" / "keep", "keep");
    writeFile(sandbox_ / "home" / ".cache" / "murmuro" / "Models" / "kokoro" / "x", "x");
    writeFile(sandbox_ / "home" / ".cache" / "murmuro" / "keep", "keep");

    DownloadUtils::clearAllModelCaches();

    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "data" / "Murmuro" / "Models"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "home" / ".cache" / "murmuro" / "Models"));
    EXPECT_TRUE(std::filesystem::exists(sandbox_ / "data" / "Murmuro" / "Sessions" / "keep"));
    EXPECT_TRUE(std::filesystem::exists(sandbox_ / "home" / ".cache" / "murmuro" / "keep"));
    EXPECT_THAT(messagesWithoutTimings(log_), ElementsAre("All model caches cleared"));
    DownloadUtils::clearAllModelCaches(); // nothing left: no failure
}
