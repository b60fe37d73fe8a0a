/*
 * Checks AHCClustering::cluster, which labels feature rows by direction under a cosine threshold.
 * Coverage includes edge-case inputs, thresholds above 1 and their logged messages, the per-row
 * fallback when the linkage fails on NaN, and noisy copies of three directions. The cut heights in
 * these cases match √(2 − 2·threshold), the distance between unit vectors at that cosine: 0 gives
 * √2, −1 gives 2 and 1 gives 0.
 */
#include "Murmuro/offline-diarization/AHCClustering.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Murmuro::AHCClustering;
using Murmuro::testing::SystemLogRecorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using Rows = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(AHCClustering, CutsTheDendrogramAtTheThresholdsDistance)
{
    struct Case {
        const char* name;
        Rows rows;
        double threshold;
        Labels labels;
    };
    // Each case pairs rows and a threshold with expected labels, numbered by first appearance.
    const Case cases[] = {
        { "no rows", {}, 0.6, {} },
        { "one row", { { 1, 2 } }, 0.6, { 0 } },
        { "empty rows", { {}, {}, {} }, 0.6, { 0, 0, 0 } },
        // Cut and merge height are both √2: a merge at the cut stands.
        { "orthogonal pair at 0", { { 1, 0 }, { 0, 1 } }, 0.0, { 0, 0 } },
        { "orthogonal pair at 0.1", { { 1, 0 }, { 0, 1 } }, 0.1, { 0, 1 } },
        // Numbers follow first appearance, not the dendrogram.
        { "first appearance", { { 1, 0.05 }, { -1, 0 }, { 1, 0 } }, 0.6, { 0, 1, 0 } },
        // Lengths do not matter, only directions; a zero row stays zero.
        { "scaled rows", { { 3, 0 }, { 0, 0 }, { 0.5, 0 } }, 0.9, { 0, 1, 0 } },
        { "NaN threshold merges everything", { { 1, 0 }, { -1, 0 }, { 0, 1 } }, notANumber, { 0, 0, 0 } },
        { "threshold -1 cuts at 2", { { 1, 0 }, { -1, 0 } }, -1.0, { 0, 0 } },
        { "a shorter row", { { 1, 0 }, { 1 }, { 1, 0 } }, 0.6, { 0, 1, 2 } },
        { "a longer row is read to the first's length", { { 1, 0 }, { 1, 0, 9 } }, 0.6, { 0, 0 } },
        { "NaN component", { { 1, 0 }, { notANumber, 0 }, { 1, 0 } }, 0.6, { 0, 1, 2 } },
    };
    const AHCClustering ahc;
    for (const auto& c : cases) {
        // The case name is printed on any mismatch.
        EXPECT_EQ(ahc.cluster(c.rows, c.threshold), c.labels) << c.name;
    }
}

TEST(AHCClustering, ClampsAThresholdAboveOneToADistanceOfZero)
{
    SystemLogRecorder log("OfflineAHC");
    const AHCClustering ahc;
    // {1,0} and {2,0} share a direction and merge at distance 0, while {1, 0.001} stays apart.
    EXPECT_EQ(ahc.cluster({ { 1, 0 }, { 2, 0 }, { 1, 0.001 } }, 1.5), (Labels { 0, 0, 1 }));
    // A warning reaches the system log at its error level.
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line { Murmuro::AppLogger::SystemLogType::debug,
                        "Clustering threshold 1.5 outside cosine range; clamping to [-1, 1]" },
            SystemLogRecorder::Line { Murmuro::AppLogger::SystemLogType::error,
                "Clustering threshold 1.5 is clamped to 1: only embeddings pointing the same way share a cluster, "
                "so nearly every embedding becomes a speaker of its own" }));

    // Below -1 every pair merges anyway: nothing to warn of.
    log.clear();
    EXPECT_EQ(ahc.cluster({ { 1, 0 }, { -1, 0 } }, -1.5), (Labels { 0, 0 }));
    // Exactly one line follows the clear.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(AHCClustering, ALinkageFailureIsLoggedAndGivesOneClusterPerRow)
{
    SystemLogRecorder log("OfflineAHC");
    const AHCClustering ahc;
    // The NaN row triggers the linkage's status 5, and each row becomes its own cluster.
    EXPECT_EQ(ahc.cluster({ { 1, 0 }, { notANumber, 0 } }, 0.6), (Labels { 0, 1 }));
    EXPECT_THAT(log.messages(), Contains("fastcluster failed with status 5"));
}

TEST(AHCClustering, GroupsNoisyCopiesOfThreeDirections)
{
    const Rows directions { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 1 } };
    Rows rows;
    Labels expected;
    const Labels order { 2, 0, 0, 1, 2, 1, 0, 2 };
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto row = directions[static_cast<std::size_t>(order[i])];
        // The growing offset, 0.01 per row, keeps every row distinct while leaving directions
        // close.
        row[3] += 0.01 * static_cast<double>(i);
        rows.push_back(row);
    }
    // Labels follow first appearance: direction 2 becomes 0, direction 0 becomes 1 and direction 1
    // becomes 2.
    EXPECT_EQ(AHCClustering().cluster(rows, 0.6), (Labels { 0, 1, 1, 2, 0, 2, 1, 0 }));
}

} // namespace
