/*
 * Tests OfflineDiarizerConfig and OfflineDiarizationError. It checks that validate tries the
 * fields in a fixed order and throws the first failing field's error kind and message. It also
 * covers the default preset values, the sample counts derived from them, withSpeakers, and the
 * flat constructor against the nested one. The last test checks each error kind's description
 * prefix. Each validation case starts from defaultConfig, applies one edit through the accessors,
 * and compares what validate throws, if anything.
 */
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Murmuro::OfflineDiarizationError;
using Murmuro::OfflineDiarizerConfig;
using Kind = Murmuro::OfflineDiarizationErrorKind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One validation scenario: a name for failure messages, an edit to apply to a default
// configuration, and the expected error kind and full description.
struct ValidationCase {
    const char* name;
    std::function<void(OfflineDiarizerConfig&)> change;
    // Absent: the configuration passes.
    std::optional<Kind> kind;
    std::string description;
};

// Turns validate's throw into a value the case can compare. Any other exception type propagates
// and fails the test.
std::optional<OfflineDiarizationError> validationError(const OfflineDiarizerConfig& config)
{
    try {
        config.validate();
    } catch (const OfflineDiarizationError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(OfflineDiarizerConfig, ValidateTestsEveryFieldInOrderWithItsMessage)
{
    const std::string invalid = "Invalid configuration: ";
    // The cases pin these bounds: the threshold lies in (0, sqrt 2], with 1.4142135623730951
    // passing and 1.4142135623730954 failing. The step ratio lies in (0, 1], and the batch size is
    // at most 32. NaN fails each range it is tried against. Doubles print with at least one
    // decimal, as in 0.0 and -1.0.
    const ValidationCase cases[] = {
        { "default", [](auto&) {}, std::nullopt, "" },
        { "threshold at sqrt 2", [](auto& c) { c.clusteringThreshold() = 1.4142135623730951; }, std::nullopt, "" },
        { "threshold 0", [](auto& c) { c.clusteringThreshold() = 0; }, Kind::invalidConfiguration,
            invalid + "clustering.threshold must be within (0, sqrt(2)], got 0.0" },
        { "threshold just above sqrt 2", [](auto& c) { c.clusteringThreshold() = 1.4142135623730954; },
            Kind::invalidConfiguration,
            invalid + "clustering.threshold must be within (0, sqrt(2)], got 1.4142135623730954" },
        { "threshold NaN", [](auto& c) { c.clusteringThreshold() = nan; }, Kind::invalidConfiguration,
            invalid + "clustering.threshold must be within (0, sqrt(2)], got nan" },
        { "Fb 0", [](auto& c) { c.Fb() = 0; }, Kind::invalidConfiguration,
            invalid + "clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=0.0)" },
        { "Fa negative", [](auto& c) { c.Fa() = -1; }, Kind::invalidConfiguration,
            invalid + "clustering warm-start Fa/Fb must be positive (Fa=-1.0, Fb=0.8)" },
        { "window NaN", [](auto& c) { c.windowDuration() = nan; }, Kind::invalidConfiguration,
            invalid + "segmentation.windowDurationSeconds must be positive, got nan" },
        { "sample rate 0", [](auto& c) { c.sampleRate() = 0; }, Kind::invalidConfiguration,
            invalid + "sampleRate must be positive" },
        { "step ratio 1", [](auto& c) { c.segmentationStepRatio() = 1; }, std::nullopt, "" },
        { "step ratio 1.5", [](auto& c) { c.segmentationStepRatio() = 1.5; }, Kind::invalidConfiguration,
            invalid + "segmentation.stepRatio must be within (0, 1], got 1.5" },
        { "step ratio 0", [](auto& c) { c.segmentationStepRatio() = 0; }, Kind::invalidConfiguration,
            invalid + "segmentation.stepRatio must be within (0, 1], got 0.0" },
        { "batch 0", [](auto& c) { c.embeddingBatchSize() = 0; }, Kind::invalidBatchSize,
            "Invalid batch size: embeddingBatchSize must be > 0" },
        { "batch 32", [](auto& c) { c.embeddingBatchSize() = 32; }, std::nullopt, "" },
        { "batch 33", [](auto& c) { c.embeddingBatchSize() = 33; }, Kind::invalidBatchSize,
            "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits" },
        { "iterations 0", [](auto& c) { c.maxVBxIterations() = 0; }, Kind::invalidConfiguration,
            invalid + "maxVBxIterations must be > 0, got 0" },
        { "tolerance 0", [](auto& c) { c.convergenceTolerance() = 0; }, Kind::invalidConfiguration,
            invalid + "convergenceTolerance must be positive" },
        { "minimum segment negative", [](auto& c) { c.minSegmentDuration() = -0.5; }, Kind::invalidConfiguration,
            invalid + "embedding.minSegmentDuration must be >= 0" },
        { "minimum gap NaN", [](auto& c) { c.minGapDuration() = nan; }, Kind::invalidConfiguration,
            invalid + "minGapDuration must be >= 0" },
        { "minimum on negative", [](auto& c) { c.segmentationMinDurationOn() = -1; }, Kind::invalidConfiguration,
            invalid + "segmentation.minDurationOn must be >= 0" },
        { "minimum off negative", [](auto& c) { c.segmentationMinDurationOff() = -1; }, Kind::invalidConfiguration,
            invalid + "segmentation.minDurationOff must be >= 0" },
        // The float prints at its own precision, not as its widened double.
        { "onset 1.2 before a bad offset",
            [](auto& c) {
                // The onset is checked before the offset, so only the onset error appears even
                // though both values are bad.
                c.speechOnsetThreshold() = 1.2f;
                c.speechOffsetThreshold() = -1.0f;
            },
            Kind::invalidConfiguration, invalid + "speechOnsetThreshold must be within [0, 1], got 1.2" },
        { "offset equal to onset", [](auto& c) { c.speechOffsetThreshold() = 0.5f; }, std::nullopt, "" },
        { "offset above onset",
            [](auto& c) {
                // The offset is bounded by the onset, not by 1, so an offset of 0.5 over an onset
                // of 0.4 fails.
                c.speechOnsetThreshold() = 0.4f;
                c.speechOffsetThreshold() = 0.5f;
            },
            Kind::invalidConfiguration,
            invalid + "speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.5" },
        { "offset NaN", [](auto& c) { c.speechOffsetThreshold() = std::nanf(""); }, Kind::invalidConfiguration,
            invalid + "speechOffsetThreshold must be within [0, speechOnsetThreshold], got nan" },
        { "bad threshold and bad batch",
            [](auto& c) {
                // The threshold is checked before the batch size, so invalidConfiguration wins
                // over invalidBatchSize.
                c.clusteringThreshold() = infinity;
                c.embeddingBatchSize() = 40;
            },
            Kind::invalidConfiguration, invalid + "clustering.threshold must be within (0, sqrt(2)], got inf" },
        { "unchecked fields",
            [](auto& c) {
                // validate accepts negative speaker counts, a false exclusiveSegments, an empty
                // export path and the largest int64 iteration count.
                c = c.withSpeakers(-3, -7);
                c.exclusiveSegments() = false;
                c.embeddingExportPath() = "";
                c.maxVBxIterations() = std::numeric_limits<std::int64_t>::max();
            },
            std::nullopt, "" },
    };
    for (const auto& c : cases) {
        OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
        c.change(config);
        const auto error = validationError(config);
        // ASSERT ends the test when an error's presence differs from the expectation, before
        // *c.kind could be read while empty.
        ASSERT_EQ(error.has_value(), c.kind.has_value()) << c.name;
        if (error) {
            EXPECT_EQ(error->kind(), *c.kind) << c.name;
            EXPECT_EQ(error->errorDescription(), c.description) << c.name;
        }
    }
}

TEST(OfflineDiarizerConfig, DefaultIsTheSixPresetsWithTenSecondWindowsMovingByTwo)
{
    const auto config = OfflineDiarizerConfig::defaultConfig();
    EXPECT_EQ(config.segmentation, (OfflineDiarizerConfig::Segmentation { 10.0, 16000, 0, 0, 0.2, 0.5f, 0.5f }));
    EXPECT_EQ(config.embedding, (OfflineDiarizerConfig::Embedding { 32, true, 1.0 }));
    EXPECT_EQ(config.clustering,
        (OfflineDiarizerConfig::Clustering { 0.6, 0.07, 0.8, std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_EQ(config.vbx, (OfflineDiarizerConfig::VBx { 20, 0.0001 }));
    EXPECT_EQ(config.postProcessing, (OfflineDiarizerConfig::PostProcessing { 0.1, true }));
    EXPECT_EQ(config.export_.embeddingsPath, std::nullopt);
    // A 10 s window at 16000 Hz gives 160000 samples, and a step ratio of 0.2 gives 32000.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);
}

TEST(OfflineDiarizerConfig, SampleCountsTruncateKeepAStepOfOneAndRefuseWhatDoesNotFit)
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.windowDuration() = 0.99999;
    config.sampleRate() = 3;
    // 0.99999 s at 3 Hz is 2.99997 samples, which is truncated to 2, not rounded to 3.
    EXPECT_EQ(config.samplesPerWindow(), 2);
    // 2 × ratio is at most 1.8 for these ratios, so it truncates to 0 or 1, and the step never
    // drops below 1.
    for (const double ratio : { 1e-9, 0.5, 0.9 }) {
        config.segmentationStepRatio() = ratio;
        EXPECT_EQ(config.samplesPerStep(), 1) << ratio;
    }

    // Windows whose sample count is not finite or is out of range make samplesPerStep throw with a
    // detail naming samplesPerWindow. Here the sample rate is still 3.
    for (const double window : { infinity, nan, 1e300, -1e300 }) {
        config.windowDuration() = window;
        try {
            (void)config.samplesPerStep();
            ADD_FAILURE() << window;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidConfiguration) << window;
            EXPECT_NE(error.detail().find("samplesPerWindow"), std::string::npos) << error.detail();
        }
    }
}

TEST(OfflineDiarizerConfig, WithSpeakersReplacesOnlyTheSpeakerCounts)
{
    // One argument sets an exact count and clears the bounds. Two arguments set min and max and
    // clear the exact count. The threshold set here must survive both calls.
    auto base = OfflineDiarizerConfig::defaultConfig().withSpeakers(3);
    base.clusteringThreshold() = 0.7;
    EXPECT_EQ(base.clustering.numSpeakers, 3);

    const auto bounded = base.withSpeakers(2, 5);
    EXPECT_EQ(bounded.clustering.minSpeakers, 2);
    EXPECT_EQ(bounded.clustering.maxSpeakers, 5);
    EXPECT_EQ(bounded.clustering.numSpeakers, std::nullopt);

    // 0 is stored as given, because withSpeakers does no clamping.
    const auto exact = bounded.withSpeakers(0);
    EXPECT_EQ(exact.clustering.numSpeakers, 0);
    EXPECT_EQ(exact.clustering.minSpeakers, std::nullopt);
    EXPECT_EQ(exact.clustering.maxSpeakers, std::nullopt);

    // Restoring the exact count makes the copy equal to base, which shows the two withSpeakers
    // calls changed nothing else.
    auto rest = exact;
    rest.clustering.numSpeakers = base.clustering.numSpeakers;
    EXPECT_EQ(rest, base);
}

TEST(OfflineDiarizerConfig, FlatInitialiserAndAccessorsReachTheirOwnFields)
{
    // Every value distinct, so an argument stored in the wrong field shows.
    const OfflineDiarizerConfig flat(0.5, 0.11, 0.22, 7.5, 8000, 0.25, 16, false, 1.5, 0.3, false, 0.7f, 0.6f, 0.05,
        0.06, 9, 0.002, std::string("/tmp/e.json"));
    // The nested groups follow a different order from the flat list. Segmentation is window, rate,
    // minimum on, minimum off, step ratio, onset, offset. Embedding is batch, overlap flag,
    // minimum segment. Clustering is threshold, Fa, Fb, speaker counts. VBx is iterations,
    // tolerance. Post-processing is minimum gap, flag. Export is the path.
    const OfflineDiarizerConfig nested({ 7.5, 8000, 0.05, 0.06, 0.25, 0.7f, 0.6f }, { 16, false, 1.5 },
        { 0.5, 0.11, 0.22, std::nullopt, std::nullopt, std::nullopt }, { 9, 0.002 }, { 0.3, false }, { "/tmp/e.json" });
    EXPECT_EQ(flat, nested);
    EXPECT_EQ(flat.clusteringThreshold(), 0.5);
    EXPECT_EQ(flat.Fa(), 0.11);
    EXPECT_EQ(flat.Fb(), 0.22);
    EXPECT_EQ(flat.windowDuration(), 7.5);
    EXPECT_EQ(flat.sampleRate(), 8000);
    EXPECT_EQ(flat.segmentationStepRatio(), 0.25);
    EXPECT_EQ(flat.segmentationMinDurationOn(), 0.05);
    EXPECT_EQ(flat.segmentationMinDurationOff(), 0.06);
    EXPECT_EQ(flat.speechOnsetThreshold(), 0.7f);
    EXPECT_EQ(flat.speechOffsetThreshold(), 0.6f);
    EXPECT_EQ(flat.embeddingBatchSize(), 16);
    EXPECT_EQ(flat.minSegmentDuration(), 1.5);
    EXPECT_EQ(flat.maxVBxIterations(), 9);
    EXPECT_EQ(flat.convergenceTolerance(), 0.002);
    EXPECT_EQ(flat.minGapDuration(), 0.3);
    EXPECT_EQ(flat.embeddingExportPath(), "/tmp/e.json");

    auto config = OfflineDiarizerConfig::defaultConfig();
    // shouldExcludeOverlaps and embeddingExcludeOverlap both reach embedding.excludeOverlap.
    config.shouldExcludeOverlaps() = false;
    EXPECT_FALSE(config.embeddingExcludeOverlap());
    EXPECT_FALSE(config.embedding.excludeOverlap);
}

TEST(OfflineDiarizationError, DescriptionsPutTheirPayloadAfterAFixedPrefix)
{
    // Each factory puts its argument after a fixed prefix. noSpeechDetected takes no argument and
    // has a fixed text.
    const std::pair<OfflineDiarizationError, std::string> cases[] = {
        { OfflineDiarizationError::modelNotLoaded("PldaRho"), "Model not loaded: PldaRho" },
        { OfflineDiarizationError::invalidConfiguration("x"), "Invalid configuration: x" },
        { OfflineDiarizationError::invalidBatchSize("x"), "Invalid batch size: x" },
        { OfflineDiarizationError::processingFailed("x"), "Processing failed: x" },
        { OfflineDiarizationError::exportFailed("x"), "Failed to export data: x" },
        { OfflineDiarizationError::noSpeechDetected(), "No speech detected in audio" },
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.errorDescription(), description);
    }
}

} // namespace
