/*
 * Builds and checks the diarizer configuration and derives integer sample counts from it. Each
 * community preset is a function-local static built on first use, and defaultConfig copies all six
 * into a fresh value. validate runs its tests in a fixed order through requireConfiguration, so
 * the first failing field decides which error is thrown. samplesPerWindow and samplesPerStep turn
 * the settings given in seconds into integer sample counts and guard the conversion from double to
 * integer.
 */
#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Platform/text/NumberText.h"

#include <cmath>

namespace Murmuro {

namespace {

using Platform::text::describe;

// √2, the largest distance two unit vectors with non-negative similarity
// can have: the widest threshold the agglomerative cut accepts.
constexpr double maximumClusteringThreshold = 1.4142135623730951;
// Batches larger than this do not fit the PLDA model.
constexpr std::int64_t maximumEmbeddingBatchSize = 32;

// Throws invalidConfiguration with detail as its payload unless holds is true; callers build the
// message before the test runs.
void requireConfiguration(bool holds, const std::string& detail)
{
    if (!holds) {
        throw OfflineDiarizationError::invalidConfiguration(detail);
    }
}

// The product truncated toward zero, when it is finite and fits.
std::int64_t truncatedSampleCount(double product, const char* name)
{
    // 2^63 is exactly representable; every double below it truncates into
    // the signed range.
    constexpr double limit = 9223372036854775808.0;
    // Truncating first lets a product such as 15999.9 pass as 15999. NaN and infinity stay
    // non-finite and fail the check, and the range test keeps the cast defined, since converting
    // an out-of-range double to an integer is undefined behaviour.
    const double truncated = std::trunc(product);
    requireConfiguration(std::isfinite(truncated) && truncated >= -limit && truncated < limit,
        std::string(name) + " must be finite and fit a 64-bit integer, got " + describe(product));
    return static_cast<std::int64_t>(truncated);
}

} // namespace

const OfflineDiarizerConfig::Segmentation& OfflineDiarizerConfig::Segmentation::community()
{
    // Values follow Segmentation's field order: 10 s windows at 16000 Hz, no minimum on or off
    // durations, a hop of 0.2 windows, and onset and offset both 0.5, which validate accepts
    // because the offset may equal the onset.
    static const Segmentation preset { 10.0, 16000, 0.0, 0.0, 0.2, 0.5f, 0.5f };
    return preset;
}

const OfflineDiarizerConfig::Embedding& OfflineDiarizerConfig::Embedding::community()
{
    // A batch of 32, the largest validate allows; overlapping frames are excluded and masks need 1
    // s of activity.
    static const Embedding preset { 32, true, 1.0 };
    return preset;
}

const OfflineDiarizerConfig::Clustering& OfflineDiarizerConfig::Clustering::community()
{
    // Threshold 0.6, Fa 0.07, Fb 0.8; every speaker count is absent.
    static const Clustering preset { 0.6, 0.07, 0.8, std::nullopt, std::nullopt, std::nullopt };
    return preset;
}

const OfflineDiarizerConfig::VBx& OfflineDiarizerConfig::VBx::community()
{
    // At most 20 VBx iterations, with 0.0001 as the convergence tolerance.
    static const VBx preset { 20, 0.0001 };
    return preset;
}

const OfflineDiarizerConfig::PostProcessing& OfflineDiarizerConfig::PostProcessing::community()
{
    // Gaps under 0.1 s merge, and the final segments are exclusive.
    static const PostProcessing preset { 0.1, true };
    return preset;
}

const OfflineDiarizerConfig::Export& OfflineDiarizerConfig::Export::none()
{
    // Value-initialized, so the export path is absent.
    static const Export preset {};
    return preset;
}

OfflineDiarizerConfig::OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering,
    VBx vbx, PostProcessing postProcessing, Export exportSettings)
    : segmentation(segmentation)
    , embedding(embedding)
    , clustering(std::move(clustering))
    , vbx(vbx)
    , postProcessing(postProcessing)
    , export_(std::move(exportSettings))
{
}

// The flat argument order differs from the struct layout, for example sampleRate comes before
// stepRatio and the on/off durations come last. Positional callers must follow this signature, not
// the field order of Segmentation.
OfflineDiarizerConfig::OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
    std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
    bool embeddingExcludeOverlap, double minSegmentDuration, double minGapDuration, bool exclusiveSegments,
    float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
    double segmentationMinDurationOff, std::int64_t maxVBxIterations, double convergenceTolerance,
    std::optional<std::string> embeddingExportPath)
    : segmentation { windowDuration, sampleRate, segmentationMinDurationOn, segmentationMinDurationOff,
        segmentationStepRatio, speechOnsetThreshold, speechOffsetThreshold }
    , embedding { embeddingBatchSize, embeddingExcludeOverlap, minSegmentDuration }
    , clustering { clusteringThreshold, Fa, Fb, std::nullopt, std::nullopt, std::nullopt }
    , vbx { maxVBxIterations, convergenceTolerance }
    , postProcessing { minGapDuration, exclusiveSegments }
    , export_ { std::move(embeddingExportPath) }
{
}

OfflineDiarizerConfig OfflineDiarizerConfig::defaultConfig()
{
    // Each call copies the preset statics, so changing the returned config leaves the presets
    // untouched.
    return OfflineDiarizerConfig(Segmentation::community(), Embedding::community(), Clustering::community(),
        VBx::community(), PostProcessing::community(), Export::none());
}

// Written as "holds" tests so that a NaN, for which every comparison is
// false, fails the test of its field.
void OfflineDiarizerConfig::validate() const
{
    const double threshold = clustering.threshold;
    requireConfiguration(threshold > 0 && threshold <= maximumClusteringThreshold,
        "clustering.threshold must be within (0, sqrt(2)], got " + describe(threshold));
    requireConfiguration(clustering.warmStartFa > 0 && clustering.warmStartFb > 0,
        "clustering warm-start Fa/Fb must be positive (Fa=" + describe(clustering.warmStartFa)
            + ", Fb=" + describe(clustering.warmStartFb) + ")");
    requireConfiguration(segmentation.windowDurationSeconds > 0,
        "segmentation.windowDurationSeconds must be positive, got " + describe(segmentation.windowDurationSeconds));
    // sampleRate is an integer, so ≥ 1 is the same as positive.
    requireConfiguration(segmentation.sampleRate >= 1, "sampleRate must be positive");
    requireConfiguration(segmentation.stepRatio > 0 && segmentation.stepRatio <= 1,
        "segmentation.stepRatio must be within (0, 1], got " + describe(segmentation.stepRatio));
    // Batch-size failures use their own kind, invalidBatchSize, rather than invalidConfiguration.
    if (embedding.batchSize < 1) {
        throw OfflineDiarizationError::invalidBatchSize("embeddingBatchSize must be > 0");
    }
    if (embedding.batchSize > maximumEmbeddingBatchSize) {
        throw OfflineDiarizationError::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    }
    requireConfiguration(
        vbx.maxIterations >= 1, "maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    requireConfiguration(vbx.convergenceTolerance > 0, "convergenceTolerance must be positive");
    requireConfiguration(embedding.minSegmentDurationSeconds >= 0, "embedding.minSegmentDuration must be >= 0");
    requireConfiguration(postProcessing.minGapDurationSeconds >= 0, "minGapDuration must be >= 0");
    requireConfiguration(segmentation.minDurationOn >= 0, "segmentation.minDurationOn must be >= 0");
    requireConfiguration(segmentation.minDurationOff >= 0, "segmentation.minDurationOff must be >= 0");
    const float onset = segmentation.speechOnsetThreshold;
    const float offset = segmentation.speechOffsetThreshold;
    requireConfiguration(
        onset >= 0 && onset <= 1, "speechOnsetThreshold must be within [0, 1], got " + describe(onset));
    // The onset is checked first because the offset's bound depends on it: with onset 0.5, an
    // offset of 0.6 fails and 0.5 passes.
    requireConfiguration(offset >= 0 && offset <= onset,
        "speechOffsetThreshold must be within [0, speechOnsetThreshold], got " + describe(offset));
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(
    std::optional<std::int64_t> min, std::optional<std::int64_t> max) const
{
    // The range overload clears numSpeakers, and the exact overload clears the range, so one call
    // never leaves both forms set.
    OfflineDiarizerConfig copy = *this;
    copy.clustering.minSpeakers = min;
    copy.clustering.maxSpeakers = max;
    copy.clustering.numSpeakers = std::nullopt;
    return copy;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::int64_t exactly) const
{
    OfflineDiarizerConfig copy = *this;
    copy.clustering.minSpeakers = std::nullopt;
    copy.clustering.maxSpeakers = std::nullopt;
    copy.clustering.numSpeakers = exactly;
    return copy;
}

std::int64_t OfflineDiarizerConfig::samplesPerWindow() const
{
    // With the community preset this is 10.0 × 16000 = 160000 samples.
    return truncatedSampleCount(
        segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate), "samplesPerWindow");
}

std::int64_t OfflineDiarizerConfig::samplesPerStep() const
{
    // Scales the already truncated window count, not the raw product: 0.2 × 160000 = 32000. A
    // ratio of 0.000001 on that window gives 0.16, which truncates to 0, and the floor of 1 keeps
    // windows advancing.
    const std::int64_t step
        = truncatedSampleCount(segmentation.stepRatio * static_cast<double>(samplesPerWindow()), "samplesPerStep");
    return std::max<std::int64_t>(step, 1);
}

} // namespace Murmuro
