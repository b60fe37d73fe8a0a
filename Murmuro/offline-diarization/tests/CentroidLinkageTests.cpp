/*
 * Checks fastcluster_compute_centroid_linkage against a slow reference linkage on seeded random
 * point sets. It also checks the function's status codes for bad arguments, and that the output is
 * left untouched when it refuses them. A last case shows that a later merge can sit lower than an
 * earlier one. Each merge is a row of four doubles: the smaller node number, the larger node
 * number, the Euclidean distance between the two centroids, and the merged size. New clusters are
 * numbered n, n + 1, … in merge order, so row k creates node n + k.
 */
#include "Murmuro/offline-diarization/CentroidLinkage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// A live cluster in the reference holds its node number as the dendrogram shows it, the mean of
// its points, and its point count. The count is kept as a double so the weighted mean and the size
// column need no conversion.
struct Cluster {
    std::int64_t node;
    std::vector<double> centroid;
    double size;
};

// Sums squared differences over a's length, so b must be at least as long. The value stays squared
// for the pair search, and the root is taken once per output row.
double squaredDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (std::size_t c = 0; c < a.size(); ++c) {
        sum += (a[c] - b[c]) * (a[c] - b[c]);
    }
    return sum;
}

// Centroid linkage the slow, obvious way: merge the closest pair of live
// clusters, n − 1 times.
std::vector<double> bruteForceLinkage(const std::vector<double>& rows, std::size_t n, std::size_t dim)
{
    // Each input row starts as its own cluster of size 1, numbered by its position.
    std::vector<Cluster> live;
    for (std::size_t i = 0; i < n; ++i) {
        live.push_back({ static_cast<std::int64_t>(i), { rows.begin() + i * dim, rows.begin() + (i + 1) * dim }, 1 });
    }
    std::vector<double> dendrogram;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // Pairs are compared with a strict less-than, so on a tie the first pair in scan order
        // over positions in live is kept.
        std::size_t bestA = 0, bestB = 1;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < live.size(); ++a) {
            for (std::size_t b = a + 1; b < live.size(); ++b) {
                const double d = squaredDistance(live[a].centroid, live[b].centroid);
                if (d < best) {
                    best = d;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        const Cluster& a = live[bestA];
        const Cluster& b = live[bestB];
        // The new node is n + k. Its centroid is the size-weighted mean: sizes 2 and 1 at x = 0
        // and x = 3 give (0·2 + 3·1) / 3 = 1.
        Cluster merged { static_cast<std::int64_t>(n + k), std::vector<double>(dim), a.size + b.size };
        for (std::size_t c = 0; c < dim; ++c) {
            merged.centroid[c] = (a.centroid[c] * a.size + b.centroid[c] * b.size) / merged.size;
        }
        dendrogram.insert(dendrogram.end(),
            { static_cast<double>(std::min(a.node, b.node)), static_cast<double>(std::max(a.node, b.node)),
                std::sqrt(best), merged.size });
        // bestB is always greater than bestA, so erasing bestB first leaves bestA's position
        // unchanged. Erasing bestA first would shift bestB down by one. The references a and b are
        // not used after this point, because erasing invalidates them.
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(bestB));
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(bestA));
        live.push_back(std::move(merged));
    }
    return dendrogram;
}

TEST(CentroidLinkage, MatchesBruteForceOnRandomSets)
{
    // A fixed seed makes every failure reproducible from the n, dim and row it reports.
    std::mt19937_64 generator(52);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // n takes the values 2, 3, … 8, then 15, 22, … 57: the step is 1 below 8 and 7 from there on.
    for (std::size_t n = 2; n <= 60; n += (n < 8 ? 1 : 7)) {
        for (const std::size_t dim : { 1u, 3u, 16u }) {
            std::vector<double> rows(n * dim);
            for (double& x : rows) {
                x = value(generator);
            }
            // The buffer is pre-filled with -1, which is never a node number, so a row the
            // function failed to write cannot match the reference.
            std::vector<double> output(4 * (n - 1), -1.0);
            ASSERT_EQ(fastcluster_compute_centroid_linkage(rows.data(), n, dim, output.data(), output.size()), 0);
            const auto expected = bruteForceLinkage(rows, n, dim);
            for (std::size_t k = 0; k + 1 < n; ++k) {
                const std::string where
                    = "n " + std::to_string(n) + " dim " + std::to_string(dim) + " row " + std::to_string(k);
                // Node numbers and sizes must match exactly. Only the distance is compared within
                // 1e-9, which allows for rounding differences in the centroid arithmetic.
                ASSERT_EQ(output[4 * k], expected[4 * k]) << where;
                ASSERT_EQ(output[4 * k + 1], expected[4 * k + 1]) << where;
                ASSERT_NEAR(output[4 * k + 2], expected[4 * k + 2], 1e-9) << where;
                ASSERT_EQ(output[4 * k + 3], expected[4 * k + 3]) << where;
            }
        }
    }
}

TEST(CentroidLinkage, StatusesRefuseBadArgumentsAndWriteNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double rows[] = { 0, 0, 1, 0, 0, 3 };
    const double withNaN[] = { 0, 0, 1, nan, 0, 3 };
    // 2^31 is the first count that no longer fits a signed 32-bit integer.
    constexpr std::uint64_t big = std::uint64_t(1) << 31;
    struct Case {
        const char* name;
        const double* input;
        std::uint64_t n;
        std::uint64_t dim;
        bool output;
        std::uint64_t capacity;
        std::int32_t status;
    };
    // The cases pin these statuses. 1 means a null pointer or zero columns. 2 means a count of
    // 2^31 or more. 3 means a capacity below 4(n − 1), here 7 < 8 for three rows. 4 means more
    // than 2^30 rows. 5 means a NaN value. Zero rows, or one row even with capacity 0, succeed
    // with nothing to write.
    const Case cases[] = {
        { "no input", nullptr, 3, 2, true, 8, 1 },
        { "no output", rows, 3, 2, false, 8, 1 },
        { "no rows", rows, 0, 2, true, 8, 0 },
        { "no columns", rows, 3, 0, true, 8, 1 },
        { "2^31 rows", rows, big, 2, true, UINT64_MAX, 2 },
        { "2^31 columns", rows, 3, big, true, 8, 2 },
        { "capacity 4n - 5", rows, 3, 2, true, 7, 3 },
        { "one row", rows, 1, 2, true, 0, 0 },
        // More nodes than 32-bit node numbers reach: refused before any
        // row is read.
        { "2^30 + 1 rows", rows, (big >> 1) + 1, 1, true, UINT64_MAX, 4 },
        { "NaN", withNaN, 3, 2, true, 8, 5 },
    };
    for (const auto& c : cases) {
        // The output is eight 42s, and it must come back unchanged whatever the status, including
        // the successful 0 cases.
        std::vector<double> output(8, 42.0);
        EXPECT_EQ(
            fastcluster_compute_centroid_linkage(c.input, c.n, c.dim, c.output ? output.data() : nullptr, c.capacity),
            c.status)
            << c.name;
        EXPECT_EQ(output, std::vector<double>(8, 42.0)) << c.name;
    }
}

TEST(CentroidLinkage, ALaterMergeMayBeLowerThanAnEarlierOne)
{
    // 0 and 1 merge first at 1; their centroid (0.5, 0) lies 0.9 from row
    // 2, nearer than either row was.
    const double rows[] = { 0, 0, 1, 0, 0.5, 0.9 };
    std::vector<double> output(8);
    ASSERT_EQ(fastcluster_compute_centroid_linkage(rows, 3, 2, output.data(), output.size()), 0);
    // Row 2 lies sqrt(0.25 + 0.81) ≈ 1.03 from both row 0 and row 1, so the pair 0 and 1 at
    // distance 1 merges first, forming node 3 of size 2.
    EXPECT_EQ(std::vector<double>(output.begin(), output.begin() + 4), (std::vector<double> { 0, 1, 1, 2 }));
    EXPECT_EQ(output[4], 2);
    EXPECT_EQ(output[5], 3);
    // The second row joins node 2 and node 3, giving node 4 of size 3.
    EXPECT_NEAR(output[6], 0.9, 1e-15);
    EXPECT_EQ(output[7], 3);
}

} // namespace
