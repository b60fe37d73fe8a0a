/*
 * Runs OfflineDiarizerManager on generated test models and synthetic two-voice audio to check the
 * pipeline from outside: configuration is validated before any model is loaded or run, initialize
 * takes models as they are while prepareModels loads, prewarms, skips once prepared, and can purge
 * and refetch from a model hub, and no speech, a single embedding, all-NaN embeddings,
 * speaker-count limits, export, temporary files, timings and stage failures each behave as the
 * tests state. CountingModels wraps the generated models so tests can count predictions and throw
 * from them, and log recorders capture the messages of one category at a time.
 */
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"
#include "Murmuro/offline-diarization/tests/OfflineDiarizerFixtures.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/shared/StreamingAudioError.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/OfflineDiarizationErrorThrown.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/ReadWholeFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace offline_diarizer_pipeline_tests {

using Murmuro::AppLogger;
using Murmuro::DiarizationResult;
using Murmuro::OfflineDiarizationError;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineDiarizerManager;
using Murmuro::OfflineDiarizerModels;
using Murmuro::testing::offlineDiarizationErrorThrownBy;
using Murmuro::testing::ScopedEnvironment;
using Murmuro::testing::SystemLogRecorder;
using offline_diarizer_fixtures::alternatingVoicesWithPauses;
using offline_diarizer_fixtures::delegatingModel;
using offline_diarizer_fixtures::generatedModels;
using offline_diarizer_fixtures::generatedModelsRoot;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using Kind = Murmuro::OfflineDiarizationErrorKind;
using Line = SystemLogRecorder::Line;
using Type = AppLogger::SystemLogType;

// The generated set behind models that count their predictions, with a
// hook that may throw before each.
struct CountingModels {
    // Atomic because the hooks run inside predictions made by the pipeline's stages, which the
    // failure test shows running at the same time.
    std::atomic<int> segmentation = 0;
    std::atomic<int> embedding = 0;
    // Above zero only while some hook is running; after process returns it must be 0, or a
    // prediction outlived the call.
    std::atomic<int> running = 0;
    // Called with the 1-based call number before each prediction; the defaults do nothing.
    std::function<void(int call)> beforeSegmentation = [](int) {};
    std::function<void(int call)> beforeEmbedding = [](int) {};

    // Each wrapper captures this, so the CountingModels object must outlive every prediction made
    // through the returned set.
    OfflineDiarizerModels models()
    {
        OfflineDiarizerModels set = generatedModels();
        set.segmentationModel
            = delegatingModel(set.segmentationModel, [this] { enter(segmentation, beforeSegmentation); });
        set.embeddingModel = delegatingModel(set.embeddingModel, [this] { enter(embedding, beforeEmbedding); });
        return set;
    }

    // Reads each atomic once, so the sum is exact only while no stage is running.
    int total() const { return segmentation + embedding; }

private:
    // Counts the call; `running` is up only while the hook runs, which is
    // where a test's stage waits.
    void enter(std::atomic<int>& calls, const std::function<void(int)>& hook)
    {
        // Numbering starts at 1 for each model, matching the call numbers FailureCase uses.
        const int call = ++calls;
        ++running;
        try {
            hook(call);
        } catch (...) {
            // Undoes the running count before rethrowing so a throwing hook still leaves running
            // at 0.
            --running;
            throw;
        }
        --running;
    }
};

::testing::Matcher<Line> debugLineMatching(const std::string& pattern)
{
    // MatchesRegex has to match the whole message, so each pattern describes the complete line.
    return ::testing::AllOf(
        ::testing::Field(&Line::type, Type::debug), ::testing::Field(&Line::message, MatchesRegex(pattern)));
}

// Starts from the defaults so each test states only the setting it changes.
OfflineDiarizerConfig configWith(const std::function<void(OfflineDiarizerConfig&)>& change)
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    change(config);
    return config;
}

// Counts distinct speaker ids, not segments; two voices taking turns give 2 however many turns
// there are.
std::size_t speakerCount(const DiarizationResult& result)
{
    std::set<std::string> speakers;
    for (const auto& segment : result.segments) {
        speakers.insert(segment.speakerId());
    }
    return speakers.size();
}

TEST(OfflineDiarizerPipeline, AnInvalidConfigurationFailsBeforeAnyModelIsLoadedOrUsed)
{
    // A clustering threshold of 7.0 is refused by validation; the run must fail before any of the
    // counted predictions.
    const auto invalid = configWith([](auto& config) { config.clustering.threshold = 7.0; });
    CountingModels counting;
    OfflineDiarizerManager withModels(invalid);
    withModels.initialize(counting.models());
    EXPECT_EQ(offlineDiarizationErrorThrownBy([&] { withModels.process(alternatingVoicesWithPauses(2)); }).kind(),
        Kind::invalidConfiguration);
    // Zero predictions means the check came before segmentation.
    EXPECT_EQ(counting.total(), 0);

    // Without models, nothing is looked for under the default models folder.
    ScratchDirectory data;
    ScopedEnvironment environment;
    // Any default models folder would be created under this scratch folder, which must stay empty.
    environment.set("XDG_DATA_HOME", data.path().string());
    // A hub nobody answers on, should a load be tried after all.
    environment.set("REGISTRY_URL", "http://127.0.0.1:9");
    OfflineDiarizerManager withoutModels(invalid);
    EXPECT_EQ(offlineDiarizationErrorThrownBy([&] { withoutModels.process(std::vector<float>(16000)); }).kind(),
        Kind::invalidConfiguration);
    // An empty folder shows no load or download was started.
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST(OfflineDiarizerPipeline, InitializedModelsAreUsedAsTheyAreWithoutLoadingOrPrewarming)
{
    CountingModels counting;
    SystemLogRecorder log("OfflineDiarizer");
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(counting.models());
    // initialize logs this one line and makes no prediction itself.
    EXPECT_THAT(log.lines(), ElementsAre(Line { Type::info, "Offline diarizer models initialized" }));
    EXPECT_EQ(counting.total(), 0);

    const auto result = manager.process(alternatingVoicesWithPauses(4));
    EXPECT_EQ(speakerCount(result), 2u);
    for (const auto& message : log.messages()) {
        // Neither prewarming nor loading from disk is logged during the run.
        EXPECT_THAT(message, Not(HasSubstr("prewarm")));
        EXPECT_THAT(message, Not(HasSubstr("loaded from")));
    }
}

TEST(OfflineDiarizerPipeline, PreparationLoadsAndPrewarmsOnceThenSkipsWhateverTheFolder)
{
    SystemLogRecorder log("OfflineDiarizer");
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    // The path holds "sub/..", and the log below shows it lexically normalized.
    manager.prepareModels(generatedModelsRoot() / "sub" / "..");
    const auto root = generatedModelsRoot().lexically_normal().string();
    // Order: initialized, segmentation prewarm, embedding stack prewarm, then the folder; prewarm
    // times are logged with three decimals.
    EXPECT_THAT(log.lines(),
        ElementsAre(Line { Type::info, "Offline diarizer models initialized" },
            debugLineMatching("Segmentation model prewarmed in [0-9]+\\.[0-9]{3}s"),
            debugLineMatching("Embedding stack prewarmed in [0-9]+\\.[0-9]{3}s"),
            Line { Type::info, "Offline diarizer models loaded from " + root }));

    log.clear();
    // Once prepared, a second call returns after a single debug line, even for a folder that does
    // not exist.
    manager.prepareModels(std::filesystem::path("/nonexistent/models"));
    EXPECT_THAT(
        log.lines(), ElementsAre(Line { Type::debug, "Offline diarizer models already prepared; skipping load" }));
}

TEST(OfflineDiarizerPipeline, PrewarmFailuresAreLoggedAndDropped)
{
    // A window too long for 64 bits fails the segmentation prewarm's array
    // and the extractor's construction; preparation still succeeds.
    SystemLogRecorder log("OfflineDiarizer");
    OfflineDiarizerManager manager(configWith([](auto& config) { config.segmentation.windowDurationSeconds = 1e300; }));
    manager.prepareModels(generatedModelsRoot());
    const auto messages = log.messages();
    // Both prewarm failures are logged, and preparation still ends with the loaded line.
    EXPECT_THAT(messages, Contains(HasSubstr("Segmentation prewarm skipped: ")));
    EXPECT_THAT(messages, Contains(HasSubstr("Embedding prewarm skipped: ")));
    EXPECT_THAT(messages, Contains(HasSubstr("Offline diarizer models loaded from ")));
}

class OfflineDiarizerPreparation : public Murmuro::testing::ModelHubTest {
protected:
    OfflineDiarizerPreparation()
        : ModelHubTest("offline-diarizer-preparation")
    {
        // The copy is made in the constructor so each test starts with a complete local cache and
        // the hub is needed only for a reload.
        std::filesystem::create_directories(sandbox_);
        std::filesystem::copy(generatedModelsRoot(), root_, std::filesystem::copy_options::recursive);
    }

    const std::filesystem::path root_ = sandbox_ / "models";
    // A file placed in the cached repository; if it is gone after a reload, the repository was
    // purged.
    const std::filesystem::path marker_ = root_ / "speaker-diarization-coreml" / "stale-marker";
};

TEST_F(OfflineDiarizerPreparation, AForcedReloadPurgesTheCachedRepositoryAndLoadsItAgain)
{
    offline_diarizer_fixtures::serveGeneratedSet(hub_);
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.prepareModels(root_);
    // A complete local copy loads without asking the hub.
    EXPECT_TRUE(hub_.requests().empty());
    std::ofstream(marker_) << "stale";

    // The third argument forces a reload although models are already prepared.
    manager.prepareModels(root_, std::nullopt, true);

    EXPECT_FALSE(std::filesystem::exists(marker_));
    EXPECT_FALSE(hub_.requests().empty());
    // The purge removed the marker, and the refetch put the models back.
    EXPECT_TRUE(std::filesystem::exists(root_ / "speaker-diarization-coreml" / "Segmentation.mlmodelc"));
    EXPECT_EQ(speakerCount(manager.process(alternatingVoicesWithPauses(4))), 2u);
}

TEST_F(OfflineDiarizerPreparation, AFailedFallbackThrowsItsErrorAndKeepsTheEarlierSet)
{
    // The hub has nothing: the forced reload's purge empties the cache, both
    // loads fail, and the manager goes on with what it had.
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    // Prepared before the recorder starts, so the recorder sees only the failed reload.
    manager.prepareModels(root_);
    SystemLogRecorder log("OfflineDiarizer");

    try {
        manager.prepareModels(root_, std::nullopt, true);
        ADD_FAILURE() << "the forced reload loaded";
    } catch (const std::exception& error) {
        // The error thrown is the fallback load's, whose message names the missing model file.
        EXPECT_THAT(error.what(), HasSubstr("Model file not found"));
    }

    const auto lines = log.lines();
    // Exactly three lines: the first load's error, the fallback announcement and the fallback's
    // error.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].type, Type::error);
    EXPECT_THAT(lines[0].message, HasSubstr("Initial offline diarizer model load failed: "));
    EXPECT_EQ(lines[1], (Line { Type::info, "Attempting fallback download and compilation" }));
    EXPECT_EQ(lines[2].type, Type::error);
    EXPECT_THAT(lines[2].message, HasSubstr("Fallback offline diarizer model load failed: "));
    // The models prepared by the first call still run.
    EXPECT_EQ(speakerCount(manager.process(alternatingVoicesWithPauses(4))), 2u);
}

TEST(OfflineDiarizerPipeline, NoSamplesAndNoEmbeddingAreNoSpeech)
{
    OfflineDiarizerModels models = generatedModels();
    models.segmentationModel = offline_diarizer_fixtures::sharpenedSegmentation();
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(models);
    // Empty samples fail with noSpeechDetected and this exact message.
    const auto empty = offlineDiarizationErrorThrownBy([&] { manager.process(std::vector<float> {}); });
    EXPECT_EQ(empty.kind(), Kind::noSpeechDetected);
    EXPECT_STREQ(empty.what(), "No speech detected in audio");

    // Silence segments fine but gives extraction nobody to embed.
    SystemLogRecorder log("OfflineDiarizer");
    // 20 s of zeros reach segmentation, which finds nobody, so extraction makes no vectors and the
    // run fails the same way.
    EXPECT_EQ(offlineDiarizationErrorThrownBy([&] { manager.process(std::vector<float>(20 * 16000)); }).kind(),
        Kind::noSpeechDetected);
    // Exactly these two debug lines are logged, so nothing is logged after extraction.
    EXPECT_THAT(log.lines(),
        ElementsAre(debugLineMatching("Segmentation completed in [0-9.e-]+s \\(async\\)"),
            debugLineMatching("Embedding extraction produced 0 vectors in [0-9.e-]+s \\(async\\)")));
}

// With one training row there is nothing to cluster: VBx warm-starts from the
// single label 0.
TEST(OfflineDiarizerPipeline, OneTrainingEmbeddingSkipsAgglomerativeClusteringButStillRunsVBx)
{
    // 1.5 s of the low voice, in the first window only: one local speaker,
    // one embedding.
    auto audio = Murmuro::testing::DiarizerTestModels::voice(Murmuro::testing::DiarizerTestModels::lowVoiceHz, 1.5);
    // Pads with zeros to 8 s at 16 kHz so the voice is only at the start.
    audio.resize(8 * 16000, 0.0f);
    OfflineDiarizerModels models = generatedModels();
    models.segmentationModel = offline_diarizer_fixtures::sharpenedSegmentation();
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(models);

    // The first run's result is checked after both recorders are gone.
    DiarizationResult result;
    {
        SystemLogRecorder log("OfflineDiarizer");
        result = manager.process(audio);
        // One of one embeddings passes the finite-value filter.
        EXPECT_THAT(log.messages(), Contains("Clustering will use 1/1 embeddings (NaN filtered)"));
    }
    {
        // A second run, with a recorder on the VBx category, shows VBx starting from one cluster
        // that holds the single embedding.
        SystemLogRecorder log("OfflineVBx");
        manager.process(audio);
        EXPECT_THAT(log.messages(), Contains("VBx warm start clusters: 1 histogram: [0: 1]"));
    }
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].speakerId(), "S1");
}

TEST(OfflineDiarizerPipeline, EmbeddingsThatAllHoldANonFiniteValueAllGoIntoTraining)
{
    OfflineDiarizerModels models = generatedModels();
    const auto embedding = models.embeddingModel;
    // Wraps the generated embedding model: the same 256 values, except value 200, which is set to
    // NaN, so no embedding is finite.
    models.embeddingModel = std::make_shared<Murmuro::testing::ScriptedModel>(
        [embedding](const Platform::ml::FeatureProvider& input) {
            const auto values
                = embedding->prediction(input)->featureValue("embedding")->multiArrayValue().leadingFloats(256);
            Platform::ml::MultiArray output({ 1, 256 }, Platform::ml::DataType::float32);
            for (std::int64_t i = 0; i < 256; ++i) {
                output.setValue(i, values[static_cast<std::size_t>(i)]);
            }
            output.setValue(200, std::numeric_limits<double>::quiet_NaN());
            return Platform::ml::FeatureMap { { "embedding", Platform::ml::FeatureValue::withMultiArray(output) } };
        },
        embedding->configuration(), embedding->modelDescription());
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(models);
    SystemLogRecorder log("OfflineDiarizer");

    const auto result = manager.process(alternatingVoicesWithPauses(4));

    const auto messages = log.messages();
    const auto produced = std::find_if(messages.begin(), messages.end(),
        [](const std::string& message) { return message.starts_with("Embedding extraction produced "); });
    ASSERT_NE(produced, messages.end());
    // The prefix "Embedding extraction produced " is 30 characters, so this takes the number that
    // follows it up to the next space.
    const std::string count = produced->substr(30, produced->find(' ', 30) - 30);
    // With no finite row the selection keeps them all, so clustering uses every embedding.
    EXPECT_THAT(messages, Contains("Clustering will use " + count + "/" + count + " embeddings (NaN filtered)"));
    EXPECT_FALSE(result.segments.empty());
}

struct ConstraintCase {
    std::string name;
    std::optional<std::int64_t> numSpeakers;
    std::optional<std::int64_t> minSpeakers;
    std::optional<std::int64_t> maxSpeakers;
    // The number of centroids the run's log line must report.
    std::size_t centroids;
};

TEST(OfflineDiarizerPipeline, SpeakerCountsBindTheClustersOnlyWhenOneIsSet)
{
    // No count finds the two voices; exactly one or at most one caps them at 1; at least three
    // forces 3 centroids.
    const std::vector<ConstraintCase> cases {
        { "no count", std::nullopt, std::nullopt, std::nullopt, 2 },
        { "exactly one", 1, std::nullopt, std::nullopt, 1 },
        { "at most one", std::nullopt, std::nullopt, 1, 1 },
        { "at least three", std::nullopt, 3, std::nullopt, 3 },
    };
    const auto audio = alternatingVoicesWithPauses(4);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        OfflineDiarizerManager manager(configWith([&](auto& config) {
            config.clustering.numSpeakers = testCase.numSpeakers;
            config.clustering.minSpeakers = testCase.minSpeakers;
            config.clustering.maxSpeakers = testCase.maxSpeakers;
        }));
        manager.initialize(generatedModels());
        SystemLogRecorder log("OfflineDiarizer");
        const auto result = manager.process(audio);
        EXPECT_THAT(log.messages(), Contains(HasSubstr("s with " + std::to_string(testCase.centroids) + " centroids")));
        // The segments may use fewer speakers than there are centroids, but not more.
        EXPECT_LE(speakerCount(result), testCase.centroids);
    }
}

TEST(OfflineDiarizerPipeline, TheExportHoldsEveryEmbeddingWithItsClusterAndAMissingFolderFailsTheRun)
{
    ScratchDirectory folder;
    const std::string path = (folder / "embeddings.json").string();
    OfflineDiarizerManager manager(configWith([&](auto& config) { config.export_.embeddingsPath = path; }));
    manager.initialize(generatedModels());
    SystemLogRecorder log("OfflineDiarizer");

    const auto result = manager.process(alternatingVoicesWithPauses(4));

    // The export is valid JSON whose length matches the count in the log line.
    const auto records = nlohmann::json::parse(Platform::readWholeFile(path));
    ASSERT_TRUE(records.is_array());
    ASSERT_FALSE(records.empty());
    EXPECT_THAT(log.lines(),
        Contains(Line { Type::info, "Exported " + std::to_string(records.size()) + " embeddings to " + path }));
    // The low voice's embeddings (value 0 above value 1) share one cluster,
    // the high voice's the other.
    std::set<std::int64_t> lowClusters;
    std::set<std::int64_t> highClusters;
    for (const auto& record : records) {
        const auto& values = record.at("embedding256");
        const double low = values.at(0).get<double>();
        const double high = values.at(1).get<double>();
        // The fixture's value 0 or value 1 above 0.9 marks the low or the high voice; records with
        // neither are not checked.
        if (low > 0.9) {
            lowClusters.insert(record.at("cluster").get<std::int64_t>());
        } else if (high > 0.9) {
            highClusters.insert(record.at("cluster").get<std::int64_t>());
        }
    }
    EXPECT_EQ(lowClusters.size(), 1u);
    EXPECT_EQ(highClusters.size(), 1u);
    // Each voice lands in one cluster, and the two clusters differ.
    EXPECT_NE(lowClusters, highClusters);
    EXPECT_EQ(speakerCount(result), 2u);

    OfflineDiarizerManager missingFolder(
        configWith([&](auto& config) { config.export_.embeddingsPath = (folder / "absent" / "e.json").string(); }));
    missingFolder.initialize(generatedModels());
    // A missing export folder fails the whole run with a filesystem error, and the folder is not
    // created.
    EXPECT_THROW(missingFolder.process(alternatingVoicesWithPauses(4)), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "absent"));
}

TEST(OfflineDiarizerPipeline, AFileRunLeavesNoTemporaryFileWhetherItSucceedsOrFails)
{
    ScratchDirectory temporary;
    ScratchDirectory folder;
    ScopedEnvironment environment;
    // Points the temporary folder at a scratch folder so the test can see what the run puts there.
    environment.set("TMPDIR", temporary.path().string());
    const auto wav = folder / "voices.wav";
    Platform::AtomicFileWriter::write(wav, Murmuro::AudioWAV::data(alternatingVoicesWithPauses(4), 16000.0));

    // While segmentation runs, the converted samples are in TMPDIR.
    std::vector<std::string> seenDuringTheRun;
    OfflineDiarizerModels models = generatedModels();
    // Lists TMPDIR at the first segmentation prediction that finds the list still empty, which is
    // while the converted file exists.
    models.segmentationModel = delegatingModel(models.segmentationModel, [&] {
        if (seenDuringTheRun.empty()) {
            for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
                seenDuringTheRun.push_back(entry.path().filename().string());
            }
        }
    });
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(models);
    EXPECT_EQ(speakerCount(manager.process(wav)), 2u);
    ASSERT_EQ(seenDuringTheRun.size(), 1u);
    // The one entry is the converted raw sample file.
    EXPECT_THAT(seenDuringTheRun[0], MatchesRegex("murmuro-streaming-.*\\.raw"));
    // The converted file is removed when the run ends.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));

    OfflineDiarizerManager failing(
        configWith([&](auto& config) { config.export_.embeddingsPath = (folder / "absent" / "e.json").string(); }));
    failing.initialize(generatedModels());
    // A run that fails after conversion, at export, still removes the file.
    EXPECT_THROW(failing.process(wav), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));

    // A missing input file fails in audio streaming and leaves nothing.
    EXPECT_THROW(manager.process(folder / "missing.wav"), Murmuro::StreamingAudioError);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));

    // An invalid configuration, or a rate the converter's int cannot hold,
    // is refused before conversion.
    const std::vector<std::function<void(OfflineDiarizerConfig&)>> refused {
        [](auto& config) { config.segmentation.sampleRate = (1LL << 32) + 16000; },
        [](auto& config) { config.clustering.threshold = 7.0; },
    };
    // Covers a sample rate of 2^32 + 16000, which does not fit the converter's int, and the same
    // refused threshold as above.
    for (const auto& change : refused) {
        OfflineDiarizerManager refusing(configWith(change));
        refusing.initialize(generatedModels());
        // Both are refused as invalidConfiguration before anything is written to TMPDIR.
        EXPECT_EQ(offlineDiarizationErrorThrownBy([&] { refusing.process(wav); }).kind(), Kind::invalidConfiguration);
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    }
}

TEST(OfflineDiarizerPipeline, AFloatFileWithSamplesThatAreNoNumbersIsRefusedBeforeAnyModelRuns)
{
    ScratchDirectory temporary;
    ScratchDirectory folder;
    ScopedEnvironment environment;
    environment.set("TMPDIR", temporary.path().string());
    OfflineDiarizerModels models = generatedModels();
    int segmentations = 0;
    models.segmentationModel = delegatingModel(models.segmentationModel, [&] { ++segmentations; });
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(models);
    // Checks a NaN and an infinity separately, each placed at sample 20000.
    for (const float broken : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        SCOPED_TRACE(broken);
        auto audio = alternatingVoicesWithPauses(4);
        audio[20000] = broken;
        const auto wav = folder / "broken.wav";
        // The audio is rebuilt each round, so the file holds only the one broken sample.
        Murmuro::testing::TransducerTestModels::writeWavFile(wav, audio);

        const OfflineDiarizationError error = offlineDiarizationErrorThrownBy([&] { manager.process(wav); });
        EXPECT_EQ(error.kind(), Kind::processingFailed);
        // The detail names the broken sample's index.
        EXPECT_EQ(error.detail(), "Audio sample 20000 of the file is not a finite number");
        // No segmentation prediction ran, and no temporary file is left.
        EXPECT_EQ(segmentations, 0);
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    }
}

TEST(OfflineDiarizerPipeline, TimingsCarryTheModelsAndLoadingSecondsAndPostProcessingIsNeverNegative)
{
    OfflineDiarizerModels models = generatedModels();
    // The models' compilation duration passes into the timings unchanged.
    models.compilationDuration = 2.5;
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(models);

    // The second argument is the audio loading time the caller reports; 1.25 comes back as
    // audioLoadingSeconds.
    const auto result = manager.process(Murmuro::ArrayAudioSampleSource(alternatingVoicesWithPauses(4)), 1.25);

    ASSERT_TRUE(result.timings.has_value());
    const auto& timings = *result.timings;
    EXPECT_EQ(timings.modelCompilationSeconds(), 2.5);
    EXPECT_EQ(timings.audioLoadingSeconds(), 1.25);
    EXPECT_GT(timings.segmentationSeconds(), 0.0);
    EXPECT_GT(timings.embeddingExtractionSeconds(), 0.0);
    EXPECT_GT(timings.speakerClusteringSeconds(), 0.0);
    // Post-processing may come out as 0 but must not go negative.
    EXPECT_GE(timings.postProcessingSeconds(), 0.0);
}

struct FailureCase {
    std::string name;
    // Throw on this call of the model; 0 never. Each stage's first call is
    // a warm-up whose failure it drops; segmentation's second sends the
    // first 32 windows, its third the rest.
    int failingSegmentationCall;
    // 0 never; otherwise the call number on which the embedding hook throws.
    int failingEmbeddingCall;
    // The what() text that process must rethrow.
    std::string reported;
};

TEST(OfflineDiarizerPipeline, TheFirstFailureInStageOrderIsReportedOnceBothStagesHaveEnded)
{
    // 24 turns give enough windows that segmentation needs two batches after its warm-up.
    const auto audio = alternatingVoicesWithPauses(24);
    int fullSegmentationCalls = 0;
    {
        CountingModels counting;
        OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
        manager.initialize(counting.models());
        manager.process(audio);
        // A clean run's segmentation call count, which must be 3, a warm-up and two batches; the
        // failure cases compare against it.
        fullSegmentationCalls = counting.segmentation;
    }
    ASSERT_EQ(fullSegmentationCalls, 3);

    // In the third case extraction fails first in time, yet segmentation's error is reported,
    // because stage order decides, not timing.
    const std::vector<FailureCase> cases {
        { "segmentation, after sending windows", 3, 0, "segmentation broke" },
        { "extraction", 0, 2, "embedding broke" },
        { "extraction first in time, then segmentation", 3, 2, "segmentation broke" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CountingModels counting;
        // Segmentation's last batch waits until extraction has failed, so
        // extraction's failure always comes first in time.
        std::atomic<bool> extractionFailed = false;
        counting.beforeSegmentation = [&](int call) {
            // Holds the last batch until extraction has thrown, so in cases that fail extraction
            // its failure comes first in time.
            if (call == 3 && testCase.failingEmbeddingCall != 0) {
                // Returns only once the value is no longer false.
                extractionFailed.wait(false);
            }
            if (call == testCase.failingSegmentationCall) {
                throw std::runtime_error("segmentation broke");
            }
        };
        counting.beforeEmbedding = [&](int call) {
            if (call == testCase.failingEmbeddingCall) {
                // Set and notified before throwing so the waiting segmentation call wakes.
                extractionFailed = true;
                extractionFailed.notify_all();
                throw std::runtime_error("embedding broke");
            }
        };
        OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
        manager.initialize(counting.models());

        try {
            manager.process(audio);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            // The caller gets only the first failure in stage order.
            EXPECT_EQ(std::string(error.what()), testCase.reported);
        }

        // Both stages ran as far as the case says before the call returned,
        // and nothing is predicting any more.
        EXPECT_EQ(counting.running, 0);
        // No segmentation call follows a failing one; without a failure all three run.
        EXPECT_EQ(counting.segmentation,
            testCase.failingSegmentationCall == 0 ? fullSegmentationCalls : testCase.failingSegmentationCall);
        if (testCase.failingEmbeddingCall != 0) {
            // Extraction also stops at its failing call.
            EXPECT_EQ(counting.embedding, testCase.failingEmbeddingCall);
        }
    }
}

} // namespace offline_diarizer_pipeline_tests
