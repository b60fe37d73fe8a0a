/*
 * Tests MonotoneCubicInterpolation. sampled() draws a fixed number of samples per segment through
 * the given points. The curve must hit every point exactly and stay within each segment's end
 * values. It may only rise on rising segments and only fall on falling ones. It must bend off the
 * straight chord exactly where the case says. tangents() must be flat at peaks, troughs and level
 * pairs, and inputs too short to curve must come back unchanged.
 */
#include "Corvale/library-ui/MonotoneCubicInterpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace monotone_cubic_interpolation_tests {

using Corvale::MonotoneCubicInterpolation;

// Each segment gets 8 samples, so 4 points give 3 × 8 + 1 = 25 curve points.
constexpr int steps = 8;

// Values at positions 0, 1, 2 … as the trend charts draw them.
QList<QPointF> series(const std::vector<double>& values)
{
    QList<QPointF> points;
    for (std::size_t index = 0; index < values.size(); ++index) {
        // The x values are the indexes, so every segment spans exactly 1.
        points.append(QPointF(static_cast<double>(index), values[index]));
    }
    return points;
}

struct CurveCase {
    const char* name;
    QList<QPointF> points;
    // Some sample lies off the straight line between its segment's ends.
    bool bends;
};

// What a spline through the same points gets wrong: a dip below two equal
// neighbours, a bump past a peak, a wobble in a run that only rises.
TEST(MonotoneCubicInterpolation, TheCurvePassesEveryPointAndNeverLeavesItsNeighboursRange)
{
    const std::vector<CurveCase> cases {
        { "a dip between two equal long-turn rates", series({ 4.0, 3.4, 3.4, 3.9 }), true },
        { "equal neighbours between high ones", series({ 10, 1, 1, 10 }), true },
        { "a level stretch", series({ 2, 2, 2, 2 }), false },
        { "a run that only rises", series({ 0, 1, 2, 4, 8, 8.5 }), true },
        { "a run that only falls", series({ 6.2, 5.1, 4.2, 3.0 }), true },
        { "a peak", series({ 1, 5, 2 }), true },
        { "peaks and troughs", series({ 3, 1, 4, 1, 5, 9, 2, 6 }), true },
        { "a steep step after a gentle one", series({ 0, 0.1, 5, 5.1 }), true },
        { "uneven spacing", { QPointF(0, 1), QPointF(0.5, 3), QPointF(3, 2) }, true },
        { "two points", series({ 1, 3 }), false },
    };
    for (const CurveCase& curveCase : cases) {
        SCOPED_TRACE(curveCase.name);
        const QList<QPointF>& points = curveCase.points;
        const QList<QPointF> curve = MonotoneCubicInterpolation::sampled(points, steps);
        // Segments share their end samples, which is where the +1 comes from: 10 points give 9 × 8
        // + 1 = 73.
        ASSERT_EQ(curve.size(), (points.size() - 1) * steps + 1);
        bool bends = false;
        for (qsizetype segment = 0; segment + 1 < points.size(); ++segment) {
            const QPointF left = points[segment];
            const QPointF right = points[segment + 1];
            // Exact equality requires the endpoints to be the input points themselves, not
            // recomputed values.
            EXPECT_EQ(curve[segment * steps], left) << "through point " << segment;
            EXPECT_EQ(curve[(segment + 1) * steps], right) << "through point " << segment + 1;
            const double low = std::min(left.y(), right.y());
            const double high = std::max(left.y(), right.y());
            // Rounding may cross an end by a few ulps; a swing is far larger.
            const double slack = 1e-12 * std::max(1.0, std::abs(high));
            for (int step = 1; step <= steps; ++step) {
                const QPointF before = curve[segment * steps + step - 1];
                const QPointF sample = curve[segment * steps + step];
                EXPECT_GT(sample.x(), before.x()) << "segment " << segment << ", step " << step;
                EXPECT_GE(sample.y(), low - slack) << "segment " << segment << ", step " << step;
                EXPECT_LE(sample.y(), high + slack) << "segment " << segment << ", step " << step;
                // A level segment must be exactly level, with no slack allowed.
                if (left.y() == right.y()) {
                    EXPECT_EQ(sample.y(), left.y()) << "level segment " << segment << ", step " << step;
                } else if (left.y() < right.y()) {
                    EXPECT_GE(sample.y(), before.y() - slack) << "rising segment " << segment << ", step " << step;
                } else {
                    EXPECT_LE(sample.y(), before.y() + slack) << "falling segment " << segment << ", step " << step;
                }
                // t is the sample's fraction along the segment's x span. Any sample more than 1e-9
                // off the chord counts as a bend. Two points take their one slope at both ends,
                // which yields the straight chord, so that case expects no bend.
                const double t = (sample.x() - left.x()) / (right.x() - left.x());
                const double chord = left.y() + t * (right.y() - left.y());
                bends = bends || std::abs(sample.y() - chord) > 1e-9;
            }
        }
        EXPECT_EQ(bends, curveCase.bends) << "a smooth curve, not straight segments";
    }
}

TEST(MonotoneCubicInterpolation, PeaksTroughsAndLevelNeighboursHaveFlatTangents)
{
    // The segment slopes are -2, 0, 3 and -2. Each end takes its own segment's slope, giving -2 at
    // both ends. Point 1 borders the level pair and gets 0. Point 2 sits between 0 and 3 and gets
    // 0. Point 3 is where the slope turns from 3 to -2, a peak, so it also gets 0.
    const std::vector<double> tangents = MonotoneCubicInterpolation::tangents(series({ 3, 1, 1, 4, 2 }));
    ASSERT_EQ(tangents.size(), 5U);
    EXPECT_EQ(tangents[0], -2) << "the first point takes its segment's slope";
    EXPECT_EQ(tangents[1], 0) << "start of a level pair";
    EXPECT_EQ(tangents[2], 0) << "end of a level pair";
    EXPECT_EQ(tangents[3], 0) << "a peak";
    EXPECT_EQ(tangents[4], -2) << "the last point takes its segment's slope";
}

TEST(MonotoneCubicInterpolation, TooFewPointsOrStepsComeBackAsTheyAre)
{
    // An empty list, a single point, or one step per segment leaves nothing to interpolate, so the
    // input comes back as given.
    EXPECT_TRUE(MonotoneCubicInterpolation::sampled({}, steps).isEmpty());
    EXPECT_EQ(MonotoneCubicInterpolation::sampled(series({ 2.5 }), steps), series({ 2.5 }));
    EXPECT_EQ(MonotoneCubicInterpolation::sampled(series({ 1, 4, 2 }), 1), series({ 1, 4, 2 }));
}

} // namespace monotone_cubic_interpolation_tests
