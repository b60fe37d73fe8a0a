/*
 * Tests two things. SpeakerCountConstraints::resolve clamps requested speaker counts to the number
 * of embeddings and logs its repair and result. KMeansClustering::clusterWithCentroids returns a
 * cluster index per row together with the centroids. Seeded runs are compared twice against golden
 * values, showing that the result depends only on the seed. Degenerate inputs are shown to give
 * all-zero assignments, and a slowly converging chain of points pins both the iteration where
 * slow-convergence warnings begin and the stop at the iteration limit.
 */
#include "Murmuro/offline-diarization/KMeansClustering.h"
#include "Murmuro/offline-diarization/SpeakerCountConstraints.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using Murmuro::KMeansClustering;
using Murmuro::SpeakerCountConstraints;
using Murmuro::testing::SystemLogRecorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Rows = KMeansClustering::Rows;
using Clusters = std::vector<std::int64_t>;

TEST(SpeakerCountConstraints, ResolveClampsToTheEmbeddingsAndRepairsInvertedBounds)
{
    struct Case {
        std::int64_t n;
        std::optional<std::int64_t> exact, min, max;
        SpeakerCountConstraints expected;
    };
    // An exact count is clamped into [1, n] and overrides min and max: 20 of 10 gives 10, and -2
    // gives 1. Without an exact count, min is raised to at least 1 and a missing max becomes n. A
    // min above max becomes an exact count equal to max. With zero embeddings, every field becomes
    // 1.
    const Case cases[] = {
        { 10, 3, std::nullopt, std::nullopt, { 3, 3, 3 } },
        { 10, 20, std::nullopt, std::nullopt, { 10, 10, 10 } },
        { 10, 4, 1, 9, { 4, 4, 4 } },
        { 10, std::nullopt, 2, std::nullopt, { std::nullopt, 2, 10 } },
        { 10, std::nullopt, 0, 4, { std::nullopt, 1, 4 } },
        { 10, std::nullopt, 5, 3, { 3, 3, 3 } },
        { 0, 7, 2, 9, { 1, 1, 1 } },
        { 0, std::nullopt, std::nullopt, std::nullopt, { 1, 1, 1 } },
        { 10, -2, std::nullopt, std::nullopt, { 1, 1, 1 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeakerCountConstraints::resolve(c.n, c.exact, c.min, c.max), c.expected)
            << c.n << " " << c.exact.value_or(-99) << " " << c.min.value_or(-99) << " " << c.max.value_or(-99);
    }
}

TEST(SpeakerCountConstraints, LogsTheRepairAndTheResult)
{
    SystemLogRecorder log("SpeakerCountConstraints");
    SpeakerCountConstraints::resolve(10, std::nullopt, 5, 3);
    SpeakerCountConstraints::resolve(10, std::nullopt, 2, std::nullopt);
    using Type = Murmuro::AppLogger::SystemLogType;
    // The inverted call logs an error for its repair before its debug result line. An absent exact
    // count prints as nil.
    EXPECT_THAT(log.lines(),
        ElementsAre(
            SystemLogRecorder::Line { Type::error, "minSpeakers (5) > maxSpeakers (3); clamping minSpeakers to 3" },
            SystemLogRecorder::Line { Type::debug, "Resolved constraints: numSpeakers=3, min=3, max=3" },
            SystemLogRecorder::Line { Type::debug, "Resolved constraints: numSpeakers=nil, min=2, max=10" }));
}

// Twelve rows in three loose groups; the golden values come from an
// independent implementation of the same generator and iteration.
Rows twelveRows()
{
    Rows rows;
    for (int i = 0; i < 12; ++i) {
        std::vector<double> row;
        for (int d = 0; d < 3; ++d) {
            // Each row samples a sine at three phases. Row i also gets 0.5 added on coordinate i
            // mod 3, which pulls the rows into three groups by i mod 3.
            row.push_back(std::sin(1.0 + i * 0.7 + d * 1.3) + (i % 3 == d ? 0.5 : 0.0));
        }
        rows.push_back(row);
    }
    return rows;
}

// Centroids are compared within 1e-15, so golden values must agree almost to the last bit. The
// size assertions stop the comparison before indexing past a shorter centroid.
void expectCentroids(const Rows& actual, const Rows& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t c = 0; c < actual.size(); ++c) {
        ASSERT_EQ(actual[c].size(), expected[c].size());
        for (std::size_t d = 0; d < actual[c].size(); ++d) {
            EXPECT_NEAR(actual[c][d], expected[c][d], 1e-15) << c << ", " << d;
        }
    }
}

TEST(KMeansClustering, ASeedReproducesTheGoldenClusters)
{
    struct Case {
        std::uint64_t seed;
        Clusters clusters;
        Rows centroids;
    };
    const Case cases[] = {
        { 7, { 2, 2, 1, 1, 0, 0, 0, 0, 2, 2, 2, 1 },
            { { -0.4995335940334462, 0.04385742294651135, 0.5825448058939372 },
                { 0.6063305770030618, -0.6271191097597026, -0.46288131496066215 },
                { 0.6508499289917259, 0.5116453863045142, -0.24523864602193673 } } },
        { 20261213, { 0, 0, 0, 0, 1, 1, 1, 2, 2, 0, 0, 0 },
            { { 0.6897547374004932, -0.015510899908794316, -0.4547471184077917 },
                { -0.5864397473209527, -0.21696851688696867, 0.6067141864740077 },
                { 0.003071539996718331, 0.8058905720259872, 0.5392146590082989 } } },
    };
    for (const auto& c : cases) {
        // Each seed runs twice, showing that one seed always reproduces the same clusters and
        // centroids.
        for (int run = 0; run < 2; ++run) {
            const auto [clusters, centroids] = KMeansClustering::clusterWithCentroids(twelveRows(), 3, 100, c.seed);
            EXPECT_EQ(clusters, c.clusters) << c.seed;
            expectCentroids(centroids, c.centroids);
        }
    }
}

TEST(KMeansClustering, WithoutASeedEveryClusterIsUsed)
{
    // Without a seed the assignment cannot be pinned, so the test only checks that all three
    // labels appear and that three centroids come back.
    const auto [clusters, centroids] = KMeansClustering::clusterWithCentroids(twelveRows(), 3, 100, std::nullopt);
    EXPECT_EQ(std::set<std::int64_t>(clusters.begin(), clusters.end()), (std::set<std::int64_t> { 0, 1, 2 }));
    EXPECT_EQ(centroids.size(), 3u);
}

TEST(KMeansClustering, DegenerateInputGivesZerosAndEnoughClustersGiveOnePerRow)
{
    struct Case {
        const char* name;
        Rows rows;
        std::int64_t k;
        std::int64_t iterations;
        Clusters clusters;
        Rows centroids;
    };
    // Every case runs with seed 0. No rows gives nothing back. Rows of length zero, k of 0, or
    // rows of unequal length give a 0 per row and no centroids. A k at or above the row count
    // gives each row its own cluster, in order. An iteration count of zero or less returns the
    // initial centroids with every row in cluster 0.
    const Case cases[] = {
        { "no rows", {}, 2, 100, {}, {} },
        { "empty rows", { {}, {} }, 1, 100, { 0, 0 }, {} },
        { "no clusters", { { 1, 0 }, { 0, 1 } }, 0, 100, { 0, 0 }, {} },
        { "a shorter row", { { 1, 0 }, { 0 }, { 0, 1 } }, 2, 100, { 0, 0, 0 }, {} },
        // The rows come back as given, not scaled to unit length.
        { "a cluster per row", { { 3, 0 }, { 0, 2 } }, 2, 100, { 0, 1 }, { { 3, 0 }, { 0, 2 } } },
        { "more clusters than rows", { { 3, 0 }, { 0, 2 } }, 5, 100, { 0, 1 }, { { 3, 0 }, { 0, 2 } } },
        // Seed 0 shuffles rows 0 and 1 to the front: both centroids are
        // [1, 0], every row is nearest the first, and the all-zero first
        // assignment ends the run at once.
        { "two equal first centroids", { { 1, 0 }, { 2, 0 }, { 0, 1 } }, 2, 100, { 0, 0, 0 }, { { 1, 0 }, { 1, 0 } } },
        { "no iterations", { { 1, 0 }, { 2, 0 }, { 0, 1 } }, 2, 0, { 0, 0, 0 }, { { 1, 0 }, { 1, 0 } } },
        { "negative iterations", { { 1, 0 }, { 2, 0 }, { 0, 1 } }, 2, -4, { 0, 0, 0 }, { { 1, 0 }, { 1, 0 } } },
    };
    for (const auto& c : cases) {
        const auto [clusters, centroids] = KMeansClustering::clusterWithCentroids(c.rows, c.k, c.iterations, 0);
        EXPECT_EQ(clusters, c.clusters) << c.name;
        EXPECT_EQ(centroids, c.centroids) << c.name;
    }
}

// Points on the unit circle: a group at angle 0, a larger one at angle 1 and
// a chain between them, each chain point placed just inside the near side of
// the boundary the previous iteration leaves, so that one point changes
// sides per iteration.
Rows slowChain()
{
    // Thirty points sit at angle 0 and 120 at angle far. The 110 chain points start at far / 2.
    constexpr int left = 30, right = 120, chainLength = 110;
    constexpr double far = 1.0;
    const auto point = [](double angle) { return std::vector<double> { std::cos(angle), std::sin(angle) }; };
    const auto centroid = [&point](const std::vector<double>& angles) {
        std::vector<double> sum { 0, 0 };
        for (const double angle : angles) {
            const auto p = point(angle);
            sum[0] += p[0];
            sum[1] += p[1];
        }
        return std::vector<double> { sum[0] / static_cast<double>(angles.size()),
            sum[1] / static_cast<double>(angles.size()) };
    };
    const auto squaredDistance = [](const std::vector<double>& p, const std::vector<double>& c) {
        return (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]);
    };
    // The chain is re-placed over 30 sweeps. Within a sweep, each point is placed against the
    // points already placed in that sweep and the previous sweep's positions for the points after
    // it.
    std::vector<double> chain(chainLength, far / 2);
    for (int sweep = 0; sweep < 30; ++sweep) {
        std::vector<double> placed;
        for (int t = 0; t < chainLength; ++t) {
            // For chain point t, the near side holds the left group plus this sweep's placed
            // points. The away side holds chain points t onward, as last sweep left them, plus the
            // right group.
            std::vector<double> near(left, 0.0);
            near.insert(near.end(), placed.begin(), placed.end());
            std::vector<double> away(chain.begin() + t, chain.end());
            away.insert(away.end(), right, far);
            const auto nearCentre = centroid(near);
            const auto awayCentre = centroid(away);
            double low = 0, high = far;
            // Bisection over [0, far]: low rises while the midpoint is nearer the near centroid.
            // After 80 halvings, low is the boundary angle to within far / 2^80.
            for (int step = 0; step < 80; ++step) {
                const double middle = (low + high) / 2;
                const auto p = point(middle);
                (squaredDistance(p, nearCentre) < squaredDistance(p, awayCentre) ? low : high) = middle;
            }
            // Subtracting 1e-9 puts the point just on the near side of the boundary.
            placed.push_back(low - 1e-9);
        }
        chain = placed;
    }
    // Rows are ordered left group, then chain, then right group.
    Rows rows(left, point(0.0));
    for (const double angle : chain) {
        rows.push_back(point(angle));
    }
    rows.insert(rows.end(), right, point(far));
    return rows;
}

TEST(KMeansClustering, WarnsOfSlowConvergenceFromIteration82AndStopsAtTheLimit)
{
    const Rows rows = slowChain();
    SystemLogRecorder log("KMeansClustering");
    // With seed 3 and a limit of 100, the log must hold exactly one warning per iteration from 82
    // to 100, which also shows that the run stops at 100.
    const auto [limited, limitedCentroids] = KMeansClustering::clusterWithCentroids(rows, 2, 100, 3);
    std::vector<std::string> expected;
    for (int i = 82; i <= 100; ++i) {
        expected.push_back("K-Means slow convergence at iteration " + std::to_string(i));
    }
    EXPECT_THAT(log.messages(), ElementsAreArray(expected));

    // Unhurried, the run goes on to a different fixed point.
    const auto [converged, centroids] = KMeansClustering::clusterWithCentroids(rows, 2, 300, 3);
    EXPECT_NE(converged, limited);
    // A repeat of the 300-iteration run gives the same assignment.
    EXPECT_EQ(KMeansClustering::clusterWithCentroids(rows, 2, 300, 3).first, converged);
}

} // namespace
