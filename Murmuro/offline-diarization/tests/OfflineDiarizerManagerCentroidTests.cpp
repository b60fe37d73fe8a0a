/*
 * Checks, through the test-access class, the manager's steps between embedding extraction and
 * segment labelling: which embeddings train the clustering, how VBx output or initial labels
 * become centroids with a map from cluster index to centroid row, how rows are normalized and
 * given the centroid of highest cosine similarity, and how those labels fill a chunk-by-speaker
 * grid. The embedded and vbx helpers set only the fields a test reads, and RowsNear compares row
 * sets whose values come from division.
 */
#include "Murmuro/offline-diarization/tests/OfflineDiarizerManagerTestAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace OfflineDiarizerManagerCentroidTests {

using Access = Murmuro::OfflineDiarizerManagerTestAccess;
using Murmuro::SegmentationOutput;
using Murmuro::TimedEmbedding;
using Murmuro::VBxOutput;
using Rows = Access::Rows;
using Mapping = std::map<std::int64_t, std::int64_t>;
using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Values that make a row non-finite for the training selection and the assignment tests.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Only chunk, speaker and values are set; every other field keeps its default.
TimedEmbedding embedded(std::vector<float> embedding256, std::int64_t chunk = 0, std::int64_t speaker = 0)
{
    TimedEmbedding embedding;
    embedding.chunkIndex = chunk;
    embedding.speakerIndex = speaker;
    embedding.embedding256 = std::move(embedding256);
    return embedding;
}

// With wasAdjusted true, computeCentroids hands back the given k-means centroids as they are (see
// the pass-through test); otherwise they are not used.
VBxOutput vbx(Rows gamma, std::vector<double> pi, Rows kMeansCentroids = {}, bool wasAdjusted = false)
{
    VBxOutput output;
    output.gamma = std::move(gamma);
    output.pi = std::move(pi);
    output.centroids = std::move(kMeansCentroids);
    output.wasAdjusted = wasAdjusted;
    return output;
}

// Fails on any difference in row count or row length before looking at values, then allows each
// value an absolute error of 1e-12, enough for results such as 1/3 that come from division.
MATCHER_P(RowsNear, expected, "")
{
    if (arg.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i].size() != expected[i].size()) {
            return false;
        }
        for (std::size_t j = 0; j < arg[i].size(); ++j) {
            if (std::abs(arg[i][j] - expected[i][j]) > 1e-12) {
                return false;
            }
        }
    }
    return true;
}

// A row qualifies when none of its values is NaN or infinite, so an empty row does; only when no
// row qualifies are all indices returned, and no rows give an empty list.
TEST(OfflineDiarizerManagerTraining, SelectionLeavesOutNonFiniteRowsUnlessNoRowIsFinite)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> embeddings;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases {
        { "NaN in the second", { { 1, 2 }, { 3, nan }, { 5, 6 } }, { 0, 2 } },
        { "an infinity counts as non-finite", { { infinity, 0 }, { 1, 1 } }, { 1 } },
        { "an empty embedding qualifies", { { nan }, {} }, { 1 } },
        { "all NaN gives every row", { { nan }, { 1, nan }, { nan, 2 } }, { 0, 1, 2 } },
        { "no rows gives none", {}, {} },
    };
    for (const Case& test : cases) {
        std::vector<TimedEmbedding> timed;
        for (const auto& embedding : test.embeddings) {
            timed.push_back(embedded(embedding));
        }
        EXPECT_EQ(Access::selectTrainingEmbeddings(timed), test.expected) << test.name;
    }
}

// Three training rows and their responsibilities for three speakers, the
// third row shared half and half between speakers 0 and 2.
const Rows training { { 1, 0 }, { 0, 1 }, { 1, 1 } };
// Rows are training rows and columns are VBx speakers; a speaker's centroid averages the training
// rows weighted by its column.
const Rows gamma { { 1, 0, 0 }, { 0, 0, 1 }, { 0.5, 0.3, 0.5 } };

TEST(OfflineDiarizerManagerCentroids, ActiveSpeakersAreResponsibilityWeightedMeansInColumnOrder)
{
    // Speaker 1's weight 5e-8 is below 1e-7, so only columns 0 and 2 are active and get centroid
    // rows 0 and 1. Speaker 0 weighs the rows 1, 0 and 0.5: (1, 0)·1 + (1, 1)·0.5 = (1.5, 0.5),
    // divided by the weight sum 1.5 gives (1, 1/3); speaker 2 weighs them 0, 1 and 0.5: (0.5, 1.5)
    // / 1.5 = (1/3, 1).
    const auto result = Access::computeCentroids(training, vbx(gamma, { 0.6, 0.00000005, 0.4 }), { 0, 0, 0 });

    EXPECT_EQ(result.mapping, (Mapping { { 0, 0 }, { 2, 1 } }));
    EXPECT_THAT(result.centroids, RowsNear(Rows { { 1.0, 1.0 / 3 }, { 1.0 / 3, 1.0 } }));
}

TEST(OfflineDiarizerManagerCentroids, NonPositiveResponsibilitiesAreSkippedAndASpeakerWithoutAnyGetsAZeroCentroid)
{
    // gamma covers the first two rows only; speaker 1 has no positive
    // responsibility and gets a zero centroid rather than 0 / 0.
    const auto result = Access::computeCentroids(training, vbx({ { 1, -0.5 }, { 0, 0 } }, { 0.5, 0.5 }), { 0, 0, 0 });

    // Both columns have weight 0.5, so both stay active and keep their place even though column 1
    // contributes no row.
    EXPECT_EQ(result.mapping, (Mapping { { 0, 0 }, { 1, 1 } }));
    EXPECT_THAT(result.centroids, RowsNear(Rows { { 1, 0 }, { 0, 0 } }));
}

TEST(OfflineDiarizerManagerCentroids, KMeansCentroidsPassThroughUnchangedWhenTheyReplacedTheClusters)
{
    const Rows kMeans { { 0.1, 0.2 }, { 0.3, 0.4 }, { 0.5, 0.6 } };

    // Column 2 has weight 0 yet still appears in the identity mapping, because the adjusted path
    // takes every k-means centroid without testing weights.
    const auto adjusted = Access::computeCentroids(training, vbx(gamma, { 0.5, 0.5, 0.0 }, kMeans, true), { 0, 1, 0 });
    EXPECT_EQ(adjusted.centroids, kMeans);
    EXPECT_EQ(adjusted.mapping, (Mapping { { 0, 0 }, { 1, 1 }, { 2, 2 } }));

    // Not adjusted: k-means centroids left over are not used.
    const auto notAdjusted = Access::computeCentroids(training, vbx(gamma, { 1.0, 0.0, 0.0 }, kMeans), { 0, 1, 0 });
    EXPECT_EQ(notAdjusted.mapping, (Mapping { { 0, 0 } }));
}

TEST(OfflineDiarizerManagerCentroids, WithoutAnActiveVBxSpeakerTheInitialLabelsGiveTheCentroids)
{
    struct Case {
        const char* name;
        Rows gamma;
        std::vector<double> pi;
    };
    // 1e-7 itself is not above the activity bound.
    const std::vector<Case> cases {
        { "no gamma and no pi", {}, {} },
        { "pi without gamma", {}, { 1.0 } },
        { "no weight above 1e-7", gamma, { 1e-7, 0.0, 5e-8 } },
    };
    for (const Case& test : cases) {
        // Labels {2, 0, 2} give label 0 the row (0, 1) and label 2 the mean of (1, 0) and (1, 1),
        // that is (1, 0.5); labels map to centroid rows in increasing order and the unused label 1
        // gets none.
        const auto result = Access::computeCentroids(training, vbx(test.gamma, test.pi), { 2, 0, 2 });
        EXPECT_EQ(result.mapping, (Mapping { { 0, 0 }, { 2, 1 } })) << test.name;
        EXPECT_THAT(result.centroids, RowsNear(Rows { { 0, 1 }, { 1, 0.5 } })) << test.name;
    }
}

TEST(OfflineDiarizerManagerCentroids, NothingToLearnFromGivesNoCentroidsAndTheFallbackIsTheMeanRow)
{
    // With no training rows there is nothing to average, whatever gamma and pi hold.
    const auto none = Access::computeCentroids({}, vbx(gamma, { 1.0 }), {});
    EXPECT_THAT(none.centroids, IsEmpty());
    EXPECT_THAT(none.mapping, IsEmpty());

    // Labels that do not pair up with the rows give nothing.
    EXPECT_THAT(Access::computeCentroidsFromClusters(training, { 0, 1 }).centroids, IsEmpty());

    // The fallback is a single centroid, the mean of all rows: ((1 + 0 + 1) / 3, (0 + 1 + 1) / 3)
    // = (2/3, 2/3).
    EXPECT_THAT(Access::computeFallbackCentroids(training), RowsNear(Rows { { 2.0 / 3, 2.0 / 3 } }));
    EXPECT_THAT(Access::computeFallbackCentroids({}), IsEmpty());
}

TEST(OfflineDiarizerManagerAssignment, NormalizeScalesToUnitLengthAndLeavesZeroAndEmptyAlone)
{
    // (3, 4) has length 5, so each value is divided by 5; a zero vector comes back unchanged
    // instead of being divided by zero.
    EXPECT_THAT(Access::normalize({ 3, 4 }), ElementsAre(DoubleEq(0.6), DoubleEq(0.8)));
    EXPECT_THAT(Access::normalize({ 0, 0 }), ElementsAre(0.0, 0.0));
    EXPECT_THAT(Access::normalize({}), IsEmpty());
}

TEST(OfflineDiarizerManagerAssignment, EachRowTakesTheFirstCentroidOfHighestCosineSimilarity)
{
    const Rows centroids { { 0, 5 }, { 2, 0 }, { 4, 0 } };
    const Rows features {
        { 10, 1 }, // nearer the second (and the equal third) whatever the lengths
        { 0.1, 3 }, { 0, 0 }, // scores 0 everywhere
        { nan, 1 }, // NaN similarities never win
        { -1, -3 }, // every similarity is negative: the least negative
    };
    // (10, 1) scores 10/√101, about 0.995, against both (2, 0) and (4, 0), since cosine ignores
    // length, and the tie goes to the earlier index 1; (-1, -3) scores about -0.95 against (0, 5)
    // and -0.32 against the others, so again 1. Rows that score 0 or NaN everywhere keep index 0.
    EXPECT_THAT(Access::assignEmbeddings(features, centroids), ElementsAre(1, 0, 0, 0, 1));

    // A centroid of another length scores 0, which beats a negative score.
    EXPECT_THAT(Access::assignEmbeddings({ { -1, 0 } }, { { 1, 0 }, { 1, 0, 0 } }), ElementsAre(1));
    // With no centroids every row keeps index 0; with no rows the result is empty.
    EXPECT_THAT(Access::assignEmbeddings(features, {}), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_THAT(Access::assignEmbeddings({}, centroids), IsEmpty());
}

TEST(OfflineDiarizerManagerAssignment, ChunkGridKeepsMinusTwoAndSkipsWhatLiesOutsideIt)
{
    SegmentationOutput segmentation;
    segmentation.numChunks = 2;
    segmentation.numSpeakers = 3;
    const std::vector<TimedEmbedding> timed {
        embedded({}, 0, 0), embedded({}, 0, 2), embedded({}, 1, 1), embedded({}, 2, 0), // no such chunk
        embedded({}, 1, 3), // no such speaker
        embedded({}, -1, 0), embedded({}, 0, 0), // overwrites the first
        embedded({}, 1, 2), // has no assignment
    };
    // Assignments pair with the embeddings by position; there are seven for eight embeddings, so
    // the last embedding has none.
    const std::vector<std::int64_t> assignments { 1, 2, 0, 1, 1, 1, 0 };

    // The grid is numChunks by numSpeakers, starts at -2 in every cell, and takes a label only for
    // an embedding whose chunk and speaker fall inside it and whose label lies from 0 up to but
    // not including the cluster count 2; the later (0, 0) embedding's label 0 replaces the earlier
    // 1.
    const auto grid = Access::buildChunkAssignments(segmentation, timed, assignments, 2);

    // (0, 2) got 2, equal to the cluster count, so it stays unassigned.
    EXPECT_THAT(grid, ElementsAre(ElementsAre(0, -2, -2), ElementsAre(-2, 0, -2)));
    // -1 is below 0, so the one embedding that has it is skipped too and the grid stays all -2.
    EXPECT_THAT(Access::buildChunkAssignments(segmentation, timed, { -1 }, 2),
        ElementsAre(ElementsAre(-2, -2, -2), ElementsAre(-2, -2, -2)));
}

} // namespace OfflineDiarizerManagerCentroidTests
