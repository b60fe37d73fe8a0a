#include "Corvale/library-ui/MonotoneCubicInterpolation.h"

#include <cmath>

namespace Corvale {

namespace {

// Past this, the sum of the squared ratios of the two end tangents to the
// segment's slope lets the cubic overshoot (Fritsch and Carlson's circle of
// radius 3).
constexpr double overshootLimit = 9.0;

std::vector<double> secants(const QList<QPointF>& points)
{
    std::vector<double> slopes;
    slopes.reserve(static_cast<std::size_t>(points.size() - 1));
    for (qsizetype index = 0; index + 1 < points.size(); ++index) {
        const QPointF& left = points[index];
        const QPointF& right = points[index + 1];
        slopes.push_back((right.y() - left.y()) / (right.x() - left.x()));
    }
    return slopes;
}

// The cubic Hermite segment from `left` to `right` with the end slopes given,
// at t in [0, 1]. Written as a rise from `left` so that a level segment with
// flat ends gives exactly its value.
double hermite(const QPointF& left, const QPointF& right, double leftSlope, double rightSlope, double t)
{
    const double width = right.x() - left.x();
    const double rest = 1 - t;
    const double rise = t * t * (3 - 2 * t) * (right.y() - left.y());
    return left.y() + rise + width * t * rest * (rest * leftSlope - t * rightSlope);
}

} // namespace

std::vector<double> MonotoneCubicInterpolation::tangents(const QList<QPointF>& points)
{
    if (points.size() < 2) {
        return std::vector<double>(static_cast<std::size_t>(points.size()), 0.0);
    }
    const std::vector<double> slopes = secants(points);
    const std::size_t last = slopes.size();
    std::vector<double> tangents(last + 1);
    tangents.front() = slopes.front();
    tangents.back() = slopes.back();
    for (std::size_t index = 1; index < last; ++index) {
        const double before = slopes[index - 1];
        const double after = slopes[index];
        // A peak, a trough or the edge of a level stretch: flat there.
        tangents[index] = before * after <= 0 ? 0.0 : (before + after) / 2;
    }
    for (std::size_t index = 0; index < last; ++index) {
        const double slope = slopes[index];
        if (slope == 0) {
            tangents[index] = 0;
            tangents[index + 1] = 0;
            continue;
        }
        const double alpha = tangents[index] / slope;
        const double beta = tangents[index + 1] / slope;
        const double size = alpha * alpha + beta * beta;
        if (size > overshootLimit) {
            const double scale = 3 / std::sqrt(size);
            tangents[index] = scale * alpha * slope;
            tangents[index + 1] = scale * beta * slope;
        }
    }
    return tangents;
}

QList<QPointF> MonotoneCubicInterpolation::sampled(const QList<QPointF>& points, int stepsPerSegment)
{
    if (points.size() < 2 || stepsPerSegment < 2) {
        return points;
    }
    const std::vector<double> slopes = tangents(points);
    QList<QPointF> curve;
    curve.reserve((points.size() - 1) * stepsPerSegment + 1);
    for (qsizetype index = 0; index + 1 < points.size(); ++index) {
        const QPointF& left = points[index];
        const QPointF& right = points[index + 1];
        const auto position = static_cast<std::size_t>(index);
        curve.append(left);
        for (int step = 1; step < stepsPerSegment; ++step) {
            const double t = static_cast<double>(step) / stepsPerSegment;
            curve.append(QPointF(left.x() + t * (right.x() - left.x()),
                hermite(left, right, slopes[position], slopes[position + 1], t)));
        }
    }
    curve.append(points.back());
    return curve;
}

} // namespace Corvale
