#pragma once

#include <QList>
#include <QPointF>

#include <vector>

namespace Corvale {

// The smooth line of a trend chart: a cubic curve through every point that
// never leaves the range of the two points it joins (monotone cubic Hermite
// interpolation, with Fritsch and Carlson's limit on the tangents). Between
// two equal values it stays level, along values that only rise (or only
// fall) it only rises (or falls), and a peak is the highest place on the
// curve. A spline through the same points swings past them and draws rates
// no review measured.
class MonotoneCubicInterpolation {
public:
    MonotoneCubicInterpolation() = delete;

    // The slope (dy/dx) of the curve at each point. `points` go left to
    // right, each x greater than the one before.
    static std::vector<double> tangents(const QList<QPointF>& points);

    // The curve as a line through `stepsPerSegment` equal steps in x between
    // each two neighbours: every point of `points` exactly, with the
    // `stepsPerSegment - 1` samples between. Fewer than two points, or
    // fewer than two steps, come back as they are.
    static QList<QPointF> sampled(const QList<QPointF>& points, int stepsPerSegment);
};

} // namespace Corvale
