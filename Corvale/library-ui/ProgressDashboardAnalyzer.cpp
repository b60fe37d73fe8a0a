/*
 * Turns saved reviews into the dashboard summary: countedReviews filters to the range and to
 * comparable snapshots and sorts them by review time, metricTrend builds one point series and
 * percent per metric kind, and the direction and the focus tally then read those trends. Reviews
 * are held as pointers into the caller's archives, which must stay alive and unchanged during the
 * call.
 */
#include "Corvale/library-ui/ProgressDashboardAnalyzer.h"

#include "Corvale/library-ui/ProgressFocusScores.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvale {

namespace {

constexpr std::size_t minimumPercentSeriesLength = 4;
// Guards the division by the first mean: a near-zero baseline would turn tiny changes into huge
// percents.
constexpr double minimumFirstHalfMean = 0.1;
constexpr std::int64_t minimumReviewsForDirection = 4;
// At least two metrics must move the same way before a direction is named.
constexpr std::int64_t directionThresholdCount = 2;

// The values of [begin, end) summed in series order, over their count.
double seriesMean(std::vector<double>::const_iterator begin, std::vector<double>::const_iterator end)
{
    double sum = 0;
    for (auto value = begin; value != end; ++value) {
        sum += *value;
    }
    // The only caller passes halves of a series of at least four values, so the count here is
    // never zero.
    return sum / static_cast<double>(end - begin);
}

std::vector<const ReviewArchive*> countedReviews(const std::vector<ReviewArchive>& archives,
    ProgressDashboardRange range, ProgressDashboardAnalyzer::TimePoint now, const Platform::LocalCalendar& calendar)
{
    // One start for the whole history: the same answer as asking the range
    // per review, without a calendar lookup per review.
    const auto start = range.startDate(now, calendar);
    std::vector<const ReviewArchive*> counted;
    for (const ReviewArchive& archive : archives) {
        const auto& snapshot = archive.progressSnapshot();
        // Reviews without a snapshot, or with one that is not comparable, are dropped here, which
        // is why metricTrend dereferences the snapshot unchecked.
        if (ProgressDashboardRange::includes(archive.reviewedAt(), start) && snapshot && snapshot->isComparable()) {
            counted.push_back(&archive);
        }
    }
    // stable_sort keeps equal review times in history order, so ties come out the same on every
    // call.
    std::stable_sort(counted.begin(), counted.end(),
        [](const ReviewArchive* left, const ReviewArchive* right) { return left->reviewedAt() < right->reviewedAt(); });
    return counted;
}

ProgressMetricTrend metricTrend(ProgressMetricKind metric, const std::vector<const ReviewArchive*>& reviews)
{
    ProgressMetricTrend trend { .metric = metric };
    trend.points.reserve(reviews.size());
    std::vector<double> values;
    values.reserve(reviews.size());
    for (const ReviewArchive* review : reviews) {
        const double value = review->progressSnapshot()->value(metric);
        trend.points.push_back(ProgressTrendPoint { .id = review->id(), .date = review->reviewedAt(), .value = value });
        values.push_back(value);
    }
    trend.improvementPercent = ProgressDashboardAnalyzer::improvementPercent(values);
    return trend;
}

} // namespace

ProgressDashboardSummary ProgressDashboardAnalyzer::summarize(const std::vector<ReviewArchive>& archives,
    ProgressDashboardRange range, TimePoint now, const Platform::LocalCalendar& calendar)
{
    const std::vector<const ReviewArchive*> reviews = countedReviews(archives, range, now, calendar);
    ProgressDashboardSummary summary;
    summary.reviewCount = static_cast<std::int64_t>(reviews.size());
    summary.metrics.reserve(ProgressMetricKind::allCases().size());
    for (const ProgressMetricKind metric : ProgressMetricKind::allCases()) {
        summary.metrics.push_back(metricTrend(metric, reviews));
    }
    summary.direction = direction(summary.reviewCount, summary.metrics);
    summary.recommendation = ProgressFocusScores::tally(reviews, summary.metrics).recommendation();
    return summary;
}

std::optional<std::int64_t> ProgressDashboardAnalyzer::improvementPercent(const std::vector<double>& values)
{
    if (values.size() < minimumPercentSeriesLength) {
        return std::nullopt;
    }
    // With 5 values the middle is index 2: the first half averages two values, the second three.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    const double firstMean = seriesMean(values.begin(), middle);
    const double secondMean = seriesMean(middle, values.end());
    if (firstMean < minimumFirstHalfMean) {
        return std::nullopt;
    }
    // Example: a first mean of 0.5 and a second of 0.4 give (0.1 / 0.5) x 100 = 20; std::round
    // takes 2.5 to 3 and -2.5 to -3.
    const double percent = std::round((firstMean - secondMean) / firstMean * 100);
    if (std::isnan(percent)) {
        return std::nullopt;
    }
    // Kept off the lowest value so that its magnitude is representable too.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // 2^63 as a double: every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // An infinite or huge result is clamped before the cast, since converting it to an integer
    // would be undefined.
    if (percent >= limit) {
        return largest;
    }
    if (percent <= -limit) {
        return -largest;
    }
    return static_cast<std::int64_t>(percent);
}

ProgressDirection ProgressDashboardAnalyzer::direction(
    std::int64_t reviewCount, const std::vector<ProgressMetricTrend>& trends)
{
    // Each series holds one value per counted review, so below four reviews no trend could have a
    // percent anyway.
    if (reviewCount < minimumReviewsForDirection) {
        return ProgressDirection::collecting;
    }
    std::int64_t improved = 0;
    std::int64_t worsened = 0;
    for (const ProgressMetricTrend& trend : trends) {
        if (!trend.improvementPercent) {
            continue;
        }
        if (*trend.improvementPercent >= ProgressMetricTrend::significantChangePercent) {
            ++improved;
        } else if (*trend.improvementPercent <= -ProgressMetricTrend::significantChangePercent) {
            ++worsened;
        }
    }
    // Percents 12, 15 and -11 give two improved and one worsened: improving. Percents 0, -12 and
    // -20 give none improved: fluctuating.
    if (improved >= directionThresholdCount && worsened <= 1) {
        return ProgressDirection::improving;
    }
    if (improved == 0 && worsened >= directionThresholdCount) {
        return ProgressDirection::fluctuating;
    }
    return ProgressDirection::steady;
}

} // namespace Corvale
