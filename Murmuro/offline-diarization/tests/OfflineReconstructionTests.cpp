/*
 * Tests OfflineReconstruction, which turns per-window frame weights, a cluster index per local
 * speaker and one centroid row per cluster into timed speaker segments. It also covers merging,
 * exclusive trimming, the minimum-duration filter and the per-speaker mean-embedding database.
 * Small builders assemble a SegmentationOutput from literal windows, and plainConfig turns off
 * every filter. A matcher compares segments with a 1e-6 float tolerance. Speaker-count histograms
 * are checked through the log lines captured by SystemLogRecorder.
 */
#include "Murmuro/offline-diarization/OfflineReconstruction.h"
#include "Murmuro/offline-diarization/tests/OfflineReconstructionTestAccess.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

namespace Murmuro {

// Failure output that shows the segment rather than its bytes.
void PrintTo(const TimedSpeakerSegment& segment, std::ostream* out)
{
    *out << segment.speakerId() << " " << segment.startTimeSeconds() << "-" << segment.endTimeSeconds() << " q "
         << segment.qualityScore();
}

} // namespace Murmuro

namespace OfflineReconstructionTests {

using Murmuro::FrameMatrix;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineReconstruction;
using Murmuro::OfflineReconstructionTestAccess;
using Murmuro::SegmentationOutput;
using Murmuro::TimedSpeakerSegment;
using Murmuro::testing::SystemLogRecorder;
using Segments = std::vector<TimedSpeakerSegment>;
using Clusters = std::vector<std::vector<std::int64_t>>;
using Rows = std::vector<std::vector<double>>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// These poison frame durations and offsets in the degenerate-geometry cases.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Nothing is dropped, merged or trimmed unless a test asks for it.
OfflineDiarizerConfig plainConfig()
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.embedding.minSegmentDurationSeconds = 0;
    config.segmentation.minDurationOn = 0;
    config.segmentation.minDurationOff = 0;
    config.postProcessing.minGapDurationSeconds = 0;
    // With exclusive segments off, overlapping segments of different speakers come through
    // untrimmed.
    config.postProcessing.exclusiveSegments = false;
    return config;
}

struct Window {
    // Start of the window in seconds, placed on the frame grid by rounding offset over frame
    // duration.
    double offset;
    // Frames × local speakers.
    std::vector<std::vector<float>> frames;
};

// numFrames is taken from the first window, so the list must not be empty and every window must
// have that many frames. logProbs gets one empty entry per chunk only so that its size matches
// numChunks.
SegmentationOutput windows(double frameDuration, std::int64_t numSpeakers, const std::vector<Window>& list)
{
    SegmentationOutput output;
    output.numChunks = static_cast<std::int64_t>(list.size());
    output.numFrames = static_cast<std::int64_t>(list.front().frames.size());
    output.numSpeakers = numSpeakers;
    output.frameDuration = frameDuration;
    for (const Window& window : list) {
        output.logProbs.emplace_back();
        output.speakerWeights.push_back(FrameMatrix::fromRows(window.frames));
        output.chunkOffsets.push_back(window.offset);
    }
    return output;
}

// `count` identical frames.
std::vector<std::vector<float>> repeated(std::vector<float> frame, std::size_t count)
{
    return std::vector<std::vector<float>>(count, frame);
}

// Row i is {i, 1}, so count sets how many cluster slots exist and each centroid differs from the
// others.
Rows centroids(std::size_t count)
{
    Rows rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back({ static_cast<double>(i), 1.0 });
    }
    return rows;
}

// The speaker ID must match exactly, while start, end and quality are compared as floats within
// 1e-6.
MATCHER_P4(IsSegment, speakerId, start, end, quality, "")
{
    const auto near = [](float actual, float expected) { return std::abs(actual - expected) <= 1e-6f; };
    return arg.speakerId() == speakerId && near(arg.startTimeSeconds(), start) && near(arg.endTimeSeconds(), end)
        && near(arg.qualityScore(), quality);
}

auto segment(const std::string& speakerId, float start, float end, float quality)
{
    return IsSegment(speakerId, start, end, quality);
}

// Each call builds a fresh reconstruction, so no state carries over between cases.
Segments build(const SegmentationOutput& segmentation, const Clusters& clusters, const Rows& centroidRows,
    const OfflineDiarizerConfig& config = plainConfig())
{
    return OfflineReconstruction(config).buildSegments(segmentation, clusters, centroidRows);
}

TEST(OfflineReconstruction, OverlappingWindowsScoreTheMeanOfTheWeightsThatHitACluster)
{
    // Three windows on frame 0: clusters 0, 0 and none. The score averages
    // the two hits (0.8 and 0.4); the unassigned speaker's 0.9 counts only
    // towards the speaker count.
    const auto segmentation = windows(1.0, 1, { { 0, { { 0.8f } } }, { 0, { { 0.4f } } }, { 0, { { 0.9f } } } });

    // Cluster index -2 marks an unassigned speaker. Speaker IDs count clusters from 1, so cluster
    // 0 is S1. The score is (0.8 + 0.4) / 2 = 0.6.
    EXPECT_THAT(build(segmentation, { { 0 }, { 0 }, { -2 } }, centroids(1)), ElementsAre(segment("S1", 0, 1, 0.6f)));
}

// Per frame, the count is the summed activity of one window averaged over the windows covering it,
// then capped at the number of cluster slots. The log reports count:frames pairs.
TEST(OfflineReconstruction, SpeakerCountIsTheMeanSummedActivityRoundedHalfToEven)
{
    struct Case {
        std::vector<float> first;
        std::vector<float> second;
        std::size_t clusterCount;
        const char* histogram;
    };
    // First case: the window sums are 2 and 3, their mean is 2.5, and half to even gives 2. The
    // 0.5 case gives 0 and the 3.5 case gives 4.
    const std::vector<Case> cases {
        { { 1, 1, 0, 0 }, { 1, 1, 1, 0 }, 4, "2:1" }, // 2.5
        { { 1, 1, 1, 0 }, { 1, 1, 1, 1 }, 4, "4:1" }, // 3.5
        { { 0.25f, 0, 0, 0 }, { 0.75f, 0, 0, 0 }, 4, "0:1" }, // 0.5
        { { 1, 0, 0, 0 }, { 1, 1, 0, 0 }, 4, "2:1" }, // 1.5
        { { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, 3, "3:1" }, // 4, but three cluster slots
    };
    for (const Case& test : cases) {
        SystemLogRecorder log("OfflineReconstruction");
        const auto segmentation = windows(1.0, 4, { { 0, { test.first } }, { 0, { test.second } } });
        // Both windows sit at offset 0 and cover the same single frame, and local speakers 0 to 3
        // map to clusters 0 to 3.
        build(segmentation, { { 0, 1, 2, 3 }, { 0, 1, 2, 3 } }, centroids(test.clusterCount));
        EXPECT_THAT(log.messages(), ElementsAre(std::string("Speaker-count histogram ") + test.histogram))
            << test.histogram;
    }

    // Frames no window reaches stay out of the histogram.
    SystemLogRecorder log("OfflineReconstruction");
    // A one-frame window at offset 2 reaches only frame 2, so frames 0 and 1 are not counted.
    build(windows(1.0, 1, { { 2, { { 1.0f } } } }), { { 0 } }, centroids(1));
    EXPECT_THAT(log.messages(), ElementsAre("Speaker-count histogram 1:1"));
}

// The start frame is the offset over the 1 s frame, rounded: 0.5 goes to 1, 2.5 to 3 and 1.4 to 1.
// -0.5 rounds to -1 and is clamped to frame 0.
TEST(OfflineReconstruction, WindowFramesRoundToTheNearestGridFrameHalvesAwayFromZero)
{
    struct Case {
        double offset;
        float start;
    };
    // Halfway goes to the later frame, 2.5 included (not to the even 2);
    // before the grid's start means its first frame.
    for (const Case& test : std::vector<Case> { { 0.5, 1 }, { 2.5, 3 }, { 1.4, 1 }, { -0.5, 0 } }) {
        EXPECT_THAT(build(windows(1.0, 1, { { test.offset, { { 1.0f } } } }), { { 0 } }, centroids(1)),
            ElementsAre(segment("S1", test.start, test.start + 1, 1)))
            << test.offset;
    }
}

TEST(OfflineReconstruction, LocalSpeakersOfOneClusterCountOnlyTheirLargerWeight)
{
    const auto segmentation = windows(1.0, 2, { { 0, { { 0.3f, 0.7f } } } });

    // Both local speakers map to cluster 0, so the score is max(0.3, 0.7) = 0.7, not the sum 1.0
    // or the mean 0.5.
    EXPECT_THAT(build(segmentation, { { 0, 0 } }, centroids(1)), ElementsAre(segment("S1", 0, 1, 0.7f)));
}

TEST(OfflineReconstruction, ACountAboveTheActiveClustersTakesTheLowestOtherSlot)
{
    // Both local speakers belong to cluster 2, so the frame counts two
    // speakers with one scored cluster; slot 0 comes second with score 0.
    const auto segmentation = windows(1.0, 2, { { 0, { { 1.0f, 1.0f } } } });

    EXPECT_THAT(build(segmentation, { { 2, 2 } }, centroids(3)),
        UnorderedElementsAre(segment("S3", 0, 1, 1), segment("S1", 0, 1, 0)));
}

TEST(OfflineReconstruction, RunsOfFramesBecomeSegmentsWithTheirClustersCentroid)
{
    // 10 frames of 0.02 s make the run 0 to 0.2 s.
    const auto segmentation = windows(0.02, 1, { { 0, repeated({ 1.0f }, 10) } });

    const auto segments = build(segmentation, { { 0 } }, { { 0.5, -1.0 } });

    ASSERT_THAT(segments, ElementsAre(segment("S1", 0, 0.2f, 1)));
    // The segment's embedding is cluster 0's centroid row, narrowed to float.
    EXPECT_THAT(segments[0].embedding(), ElementsAre(0.5f, -1.0f));
}

TEST(OfflineReconstruction, ARunEndsWhereItsClusterStopsAndSegmentsComeInStartOrder)
{
    // Local speaker 0 (cluster 1) for three frames, then speaker 1
    // (cluster 0) for three.
    auto frames = repeated({ 1.0f, 0.0f }, 3);
    const auto second = repeated({ 0.0f, 1.0f }, 3);
    frames.insert(frames.end(), second.begin(), second.end());

    // At 0.5 s a frame, three frames end at 1.5 s. S2 (cluster 1) starts at 0, so it comes first.
    EXPECT_THAT(build(windows(0.5, 2, { { 0, frames } }), { { 1, 0 } }, centroids(2)),
        ElementsAre(segment("S2", 0, 1.5f, 1), segment("S1", 1.5f, 3, 1)));
}

TEST(OfflineReconstruction, ChunksWithoutAListedOffsetStartAtTheirIndexTimesTheWindow)
{
    auto segmentation = windows(1.0, 1, { { 0, repeated({ 1.0f }, 10) }, { 0, repeated({ 1.0f }, 10) } });
    // With no listed offsets, chunk i starts at i times the window duration: chunk 1 starts at 1 ×
    // 10 = 10 s, so its ten 1 s frames cover 10 to 20.
    segmentation.chunkOffsets.clear();
    auto config = plainConfig();
    config.segmentation.windowDurationSeconds = 10;

    EXPECT_THAT(build(segmentation, { { 0 }, { 1 } }, centroids(2), config),
        ElementsAre(segment("S1", 0, 10, 1), segment("S2", 10, 20, 1)));
}

TEST(OfflineReconstruction, DegenerateOrRunawayGeometryGivesNoSegments)
{
    // Baseline: two frames of 0.5 s give 0 to 1 and 10 to 11. Each case below breaks one value of
    // this setup and must yield no segments.
    const auto valid = windows(0.5, 1, { { 0, repeated({ 1.0f }, 2) }, { 10, repeated({ 1.0f }, 2) } });
    ASSERT_THAT(
        build(valid, { { 0 }, { 0 } }, centroids(1)), ElementsAre(segment("S1", 0, 1, 1), segment("S1", 10, 11, 1)));

    struct Case {
        const char* name;
        std::function<void(SegmentationOutput&, OfflineDiarizerConfig&)> change;
    };
    const std::vector<Case> cases {
        { "no chunks", [](auto& s, auto&) { s.numChunks = 0; } },
        { "no frames", [](auto& s, auto&) { s.numFrames = 0; } },
        { "zero frame duration", [](auto& s, auto&) { s.frameDuration = 0; } },
        { "negative frame duration", [](auto& s, auto&) { s.frameDuration = -0.5; } },
        { "NaN frame duration", [](auto& s, auto&) { s.frameDuration = nan; } },
        { "infinite frame duration", [](auto& s, auto&) { s.frameDuration = infinity; } },
        // 10 s ÷ 1e-300 frames overflow any integer.
        { "frame duration 1e-300", [](auto& s, auto&) { s.frameDuration = 1e-300; } },
        { "NaN offset", [](auto& s, auto&) { s.chunkOffsets[1] = nan; } },
        { "infinite offset", [](auto& s, auto&) { s.chunkOffsets[1] = infinity; } },
        { "negative infinite offset", [](auto& s, auto&) { s.chunkOffsets[0] = -infinity; } },
        { "unlisted offset of a NaN window",
            [](auto& s, auto& c) {
                // Dropping the second offset makes chunk 1's start come from its index times the
                // window duration, and that duration is NaN.
                s.chunkOffsets.pop_back();
                c.segmentation.windowDurationSeconds = nan;
            } },
        { "unlisted offsets of a runaway chunk count",
            [](auto& s, auto&) { s.numChunks = std::numeric_limits<std::int64_t>::max(); } },
    };
    for (const Case& test : cases) {
        // Each case starts from a copy of the valid setup and a fresh config, so changes never
        // accumulate.
        auto segmentation = valid;
        auto config = plainConfig();
        test.change(segmentation, config);
        EXPECT_THAT(build(segmentation, { { 0 }, { 0 } }, centroids(1), config), IsEmpty()) << test.name;
    }
}

// Frames × clusters far beyond what a grid held whole could keep: the grid
// is read frame by frame, so a day with 60 clusters loses nothing.
TEST(OfflineReconstruction, LongRecordingsWithManyClustersKeepTheirSegments)
{
    // At this step 24 h is 86400 × 58.9 ≈ 5.09 million frames, or about 305 million frame-cluster
    // cells with 60 clusters. 13 h with 100 clusters is about 276 million cells.
    const double frameDuration = 10.0 / 589.0;
    struct Case {
        double hours;
        std::size_t clusters;
    };
    for (const Case& test : { Case { 24, 60 }, Case { 13, 100 } }) {
        SCOPED_TRACE(std::to_string(test.hours) + " h, " + std::to_string(test.clusters) + " clusters");
        // A window at the start and one at the end, each two frames of one
        // speaker: the first cluster, then the last.
        const double lastOffset = test.hours * 3600 - 10;
        const auto segmentation
            = windows(frameDuration, 1, { { 0, repeated({ 1.0f }, 2) }, { lastOffset, repeated({ 1.0f }, 2) } });
        const auto lastCluster = static_cast<std::int64_t>(test.clusters) - 1;

        const auto segments = build(segmentation, { { 0 }, { lastCluster } }, centroids(test.clusters));

        ASSERT_EQ(segments.size(), 2u);
        EXPECT_THAT(segments[0], segment("S1", 0, static_cast<float>(2 * frameDuration), 1));
        EXPECT_EQ(segments[1].speakerId(), "S" + std::to_string(test.clusters));
        // The start may move by up to one frame when the offset is rounded onto the grid.
        EXPECT_NEAR(segments[1].startTimeSeconds(), lastOffset, frameDuration);
        // Floats near 86,390 s are about 0.008 s apart, so the duration is checked only to 0.02.
        EXPECT_NEAR(segments[1].endTimeSeconds() - segments[1].startTimeSeconds(), 2 * frameDuration, 0.02);
    }
}

TimedSpeakerSegment timed(
    const std::string& speakerId, float start, float end, float quality = 1, std::vector<float> embedding = {})
{
    // The field order is speaker ID, embedding, start, end, quality.
    return { speakerId, std::move(embedding), start, end, quality };
}

TEST(OfflineReconstruction, MergingJoinsNeighboursOfOneSpeakerWithinTheGapWeightingQualityByDuration)
{
    const OfflineReconstruction reconstruction(plainConfig());
    const auto merge = [&](Segments segments) {
        return OfflineReconstructionTestAccess::mergeSegments(reconstruction, std::move(segments), 0.5);
    };

    // Out of order on purpose: merging sorts first. The 0.5 s gap is at the
    // threshold, which still merges.
    EXPECT_THAT(merge({ timed("S1", 1.5f, 2, 0.4f), timed("S1", 0, 1, 1) }), ElementsAre(segment("S1", 0, 2, 0.8f)));
    // Only adjacent segments merge, so S2 in between keeps the two S1 pieces apart.
    EXPECT_THAT(merge({ timed("S1", 0, 1), timed("S2", 1.2f, 1.4f), timed("S1", 1.5f, 2) }),
        ElementsAre(segment("S1", 0, 1, 1), segment("S2", 1.2f, 1.4f, 1), segment("S1", 1.5f, 2, 1)));
    // A 0.6 s gap exceeds the 0.5 threshold.
    EXPECT_THAT(merge({ timed("S1", 0, 1), timed("S1", 1.6f, 2) }),
        ElementsAre(segment("S1", 0, 1, 1), segment("S1", 1.6f, 2, 1)));
    // A contained segment keeps the longer end; two instants average.
    EXPECT_THAT(merge({ timed("S1", 0, 3, 0.5f), timed("S1", 1, 2, 0.8f) }), ElementsAre(segment("S1", 0, 3, 0.575f)));
    EXPECT_THAT(merge({ timed("S1", 1, 1, 0.2f), timed("S1", 1, 1, 0.6f) }), ElementsAre(segment("S1", 1, 1, 0.4f)));
}

TEST(OfflineReconstruction, ExclusiveSegmentsDropContainedOnesAndTrimAndRescaleOverlappedOnes)
{
    auto config = plainConfig();
    config.embedding.minSegmentDurationSeconds = 0.5;
    const Segments input {
        timed("S2", 3, 6, 0.9f), timed("S1", 0, 4, 0.8f), timed("S2", 1, 3, 0.5f), // inside the first
        timed("S1", 5.75f, 6.25f), // long enough, but 0.25 s once trimmed
    };

    config.postProcessing.exclusiveSegments = true;
    // In start order, S2 1 to 3 lies inside S1 0 to 4 and is dropped. S2 3 to 6 is trimmed to 4 to
    // 6, and its quality is scaled by the kept fraction: 0.9 × 2/3 = 0.6. S1 5.75 to 6.25 is
    // trimmed to 6 to 6.25, and 0.25 s is under the 0.5 minimum.
    EXPECT_THAT(OfflineReconstructionTestAccess::sanitize(OfflineReconstruction(config), input),
        ElementsAre(segment("S1", 0, 4, 0.8f), segment("S2", 4, 6, 0.6f)));

    config.postProcessing.exclusiveSegments = false;
    // Without exclusivity every segment is at least 0.5 s long, so all four stay, sorted by start.
    EXPECT_THAT(OfflineReconstructionTestAccess::sanitize(OfflineReconstruction(config), input),
        ElementsAre(segment("S1", 0, 4, 0.8f), segment("S2", 1, 3, 0.5f), segment("S2", 3, 6, 0.9f),
            segment("S1", 5.75f, 6.25f, 1)));
}

TEST(OfflineReconstruction, SegmentsShorterThanTheLargerMinimumAreDropped)
{
    for (const bool fromEmbedding : { true, false }) {
        auto config = plainConfig();
        (fromEmbedding ? config.embedding.minSegmentDurationSeconds : config.segmentation.minDurationOn) = 0.5;
        // 0.25 s falls below 0.5 and is dropped. Exactly 0.5 s is kept.
        EXPECT_THAT(OfflineReconstructionTestAccess::sanitize(
                        OfflineReconstruction(config), { timed("S1", 2, 2.25f), timed("S2", 2, 2.5f) }),
            ElementsAre(segment("S2", 2, 2.5f, 1)))
            << fromEmbedding;
    }
}

TEST(OfflineReconstruction, SpeakerDatabaseHoldsTheMeanEmbeddingOfEachSpeaker)
{
    const OfflineReconstruction reconstruction(plainConfig());

    const auto database = reconstruction.buildSpeakerDatabase({
        timed("S1", 0, 1, 1, { 1, 3 }),
        timed("S2", 1, 2, 1, { 7, 7 }),
        timed("S1", 2, 3, 1, { 3, 5 }),
    });

    // S1 averages {1, 3} and {3, 5} to {2, 4}. No segments give an empty map.
    EXPECT_EQ(database, (std::map<std::string, std::vector<float>> { { "S1", { 2, 4 } }, { "S2", { 7, 7 } } }));
    EXPECT_THAT(reconstruction.buildSpeakerDatabase({}), IsEmpty());
}

} // namespace OfflineReconstructionTests
