/*
 * Scores each issue type over the counted reviews to pick the next practice focus. tally walks the
 * reviews oldest first. In each review, it takes per type the highest relevance among undismissed
 * issues, and adds one gain for every type present: a recency share, a fixed occurrence weight and
 * a capped relevance bonus. Afterwards, any type whose linked metric improved by at least the
 * threshold is multiplied by the damping factor. recommendation then picks the highest score.
 */
#include "Corvale/library-ui/ProgressFocusScores.h"

#include "Corvale/coaching/ProgressAnalyzer.h"

#include <algorithm>

namespace Corvale {

namespace {

// The newest review adds the full 0.5, and older ones add a proportional share of it.
constexpr double recencyWeight = 0.5;
constexpr double occurrenceWeight = 1.0;
constexpr double relevanceWeight = 0.25;
// A type whose rate improved by at least this percent is damped...
constexpr std::int64_t dampingThresholdPercent = 15;
// ...by this factor.
constexpr double dampingFactor = 0.55;

// The highest relevance per type among the review's undismissed issues;
// none for a type without one.
std::array<std::optional<double>, IssueType::count> highestRelevance(const ReviewArchive& review)
{
    std::array<std::optional<double>, IssueType::count> highest {};
    const std::set<Platform::Uuid>& dismissed = review.dismissedIssueIDs();
    for (const CoachingIssue& issue : review.issues()) {
        // Dismissed issues are skipped, so a type whose only issues are dismissed stays none for
        // this review.
        if (dismissed.contains(issue.id)) {
            continue;
        }
        std::optional<double>& entry = highest[issue.type.index()];
        // Several issues of one type in a review count once, at their highest relevance.
        if (!entry || issue.relevanceScore > *entry) {
            entry = issue.relevanceScore;
        }
    }
    return highest;
}

double relevanceBonus(double relevance)
{
    // Relevance is read as a percent. For example, 40 gives 0.4 × 0.25 = 0.1; anything at 100 or
    // above gives the full 0.25, and zero or below gives nothing.
    const double share = relevance / 100;
    if (share <= 0) {
        return 0;
    }
    return relevanceWeight * std::min(share, 1.0);
}

const ProgressMetricTrend* trendOf(ProgressMetricKind metric, const std::vector<ProgressMetricTrend>& trends)
{
    const auto found = std::find_if(
        trends.begin(), trends.end(), [metric](const ProgressMetricTrend& trend) { return trend.metric == metric; });
    // Points into `trends`, so it is valid only while that vector lives; null when no trend has
    // the metric, which leaves the score undamped.
    return found == trends.end() ? nullptr : &*found;
}

} // namespace

ProgressFocusScores ProgressFocusScores::tally(
    const std::vector<const ReviewArchive*>& reviews, const std::vector<ProgressMetricTrend>& trends)
{
    ProgressFocusScores scores;
    // With no reviews the loop never runs, so the division below never sees a zero count.
    const auto count = static_cast<std::int64_t>(reviews.size());
    scores.reviewCount_ = count;
    for (std::int64_t index = 0; index < count; ++index) {
        const auto relevance = highestRelevance(*reviews[static_cast<std::size_t>(index)]);
        for (std::size_t type = 0; type < relevance.size(); ++type) {
            if (!relevance[type]) {
                continue;
            }
            // Evaluated in this order, so equal inputs give equal scores to
            // the last bit.
            double gain = static_cast<double>(index + 1) / static_cast<double>(count) * recencyWeight;
            gain = gain + occurrenceWeight;
            gain = gain + relevanceBonus(*relevance[type]);
            // A type's first occurrence starts from zero.
            scores.scores_[type] = scores.scores_[type].value_or(0) + gain;
            ++scores.occurrences_[type];
        }
    }
    for (const IssueType type : IssueType::allCases()) {
        std::optional<double>& score = scores.scores_[type.index()];
        const std::optional<ProgressMetricKind> metric = ProgressAnalyzer::metric(type);
        // Types that never occurred, or that have no linked metric, are never damped.
        if (!score || !metric) {
            continue;
        }
        const ProgressMetricTrend* trend = trendOf(*metric, trends);
        // Example: a score of 3.0 with a 20 percent improvement becomes 1.65, while 14 percent or
        // no percent leaves it unchanged.
        if (trend && trend->improvementPercent && *trend->improvementPercent >= dampingThresholdPercent) {
            *score *= dampingFactor;
        }
    }
    return scores;
}

std::optional<double> ProgressFocusScores::score(IssueType type) const
{
    return scores_[type.index()];
}

std::int64_t ProgressFocusScores::occurrenceCount(IssueType type) const
{
    return occurrences_[type.index()];
}

std::optional<ProgressRecommendation> ProgressFocusScores::recommendation() const
{
    std::optional<IssueType> best;
    for (const IssueType type : IssueType::allCases()) {
        const std::optional<double>& candidate = scores_[type.index()];
        // The strict `>` keeps the earliest type on ties. `scores_[best]` always holds a value,
        // because best is set only from a present candidate.
        if (candidate && (!best || *candidate > *scores_[best->index()])) {
            best = type;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // reviewCount covers every review passed to tally, including those without issues.
    return ProgressRecommendation {
        .type = *best, .occurrenceCount = occurrenceCount(*best), .reviewCount = reviewCount_
    };
}

} // namespace Corvale
