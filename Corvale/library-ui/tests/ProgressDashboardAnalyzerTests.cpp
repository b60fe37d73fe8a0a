/*
 * Checks ProgressDashboardAnalyzer and ProgressFocusScores on review archives built by the shared
 * fixtures, with a fixed now and the Shanghai calendar. summarize keeps the comparable reviews
 * inside a range and sorts them oldest first. From these it builds one trend per metric with a
 * first-half against second-half improvement percent, an overall direction and a recommended issue
 * type; the tests also call improvementPercent, direction and ProgressDashboardRange directly. The
 * expected scores show how a type's focus score builds up: each review holding the type adds 1,
 * plus a recency weight of 0.5 × (position + 1) / count with the oldest at position 0, plus
 * relevance / 400 kept between 0 and 0.25. An improving long-turn rate scales clarity by 0.55.
 */
#include "Corvale/library-ui/ProgressDashboardAnalyzer.h"
#include "Corvale/library-ui/ProgressFocusScores.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"

#include <gtest/gtest.h>

namespace progress_dashboard_analyzer_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::IssueType;
using Corvale::ProgressDashboardAnalyzer;
using Corvale::ProgressDashboardRange;
using Corvale::ProgressDirection;
using Corvale::ProgressFocusScores;
using Corvale::ProgressMetricKind;
using Corvale::ProgressMetricTrend;
using Corvale::ReviewArchive;
using Platform::LocalCalendar;

// Shanghai has no daylight-saving change, so a day-based range here spans a whole multiple of 24
// hours.
const LocalCalendar shanghai("Asia/Shanghai");
// 04:00 UTC is noon on 15 June in Shanghai. Every review time below is taken relative to this
// fixed instant, so results never depend on the real clock.
const Date now = utc(2026y / std::chrono::June / 15, 4);

// Reviews a day apart ending yesterday, whose filler rates are `values`.
std::vector<ReviewArchive> fillerSeries(const std::vector<double>& values)
{
    std::vector<ReviewArchive> archives;
    for (std::size_t index = 0; index < values.size(); ++index) {
        // The offset is values.size() - index days, so three values land 3, 2 and 1 days back and
        // the vector is already oldest first, the order summarize sorts into.
        archives.push_back(review(now - std::chrono::days(values.size() - index), snapshot(values[index])));
    }
    return archives;
}

// One row of the improvement table: filler rates oldest first, and the percent that
// improvementPercent and summarize must both give (nullopt when none is expected).
struct PercentCase {
    const char* name;
    std::vector<double> values;
    std::optional<std::int64_t> percent;
};

TEST(ProgressDashboardAnalyzer, PercentChangeComparesTheFirstHalfWithTheRest)
{
    // A positive percent means the second-half mean fell: (first - second) / first × 100, rounded
    // half away from zero. Fewer than four values, or a first-half mean under 0.1, give no
    // percent, while exactly 0.1 still counts. The last row is clamped to minus the largest int64.
    const PercentCase cases[] = {
        { "means 5 and 2", { 4, 6, 3, 2, 1 }, 60 },
        { "6.67 rounds up", { 10, 10, 10, 9, 9 }, 7 },
        { "second half three times the first", { 1, 1, 1, 1, 4, 4 }, -200 },
        { "first half too small", { 0.05, 0.05, 1, 1 }, std::nullopt },
        { "three values", { 5, 1, 1 }, std::nullopt },
        { "no values", {}, std::nullopt },
        // Five values split two and three: 2 against 34 (three and two
        // would compare 5/3 with 50.5).
        { "odd middle belongs to the second half", { 2, 2, 1, 1, 100 }, -1600 },
        { "first-half mean 0.09", { 0.09, 0.09, 50, 50 }, std::nullopt },
        { "first-half mean exactly 0.1", { 0.1, 0.1, 0.05, 0.05 }, 50 },
        { "12.5 rounds away from zero", { 8, 8, 7, 7 }, 13 },
        { "-12.5 rounds away from zero", { 8, 8, 9, 9 }, -13 },
        { "unchanged", { 3, 3, 3, 3 }, 0 },
        { "far beyond 64 bits", { 1, 1, 1e300, 1e300 }, -std::numeric_limits<std::int64_t>::max() },
    };
    // Each row is checked directly and again through summarize, whose first metric is the filler
    // rate, so the two paths must agree.
    for (const PercentCase& test : cases) {
        EXPECT_EQ(ProgressDashboardAnalyzer::improvementPercent(test.values), test.percent) << test.name;
        const auto summary = ProgressDashboardAnalyzer::summarize(
            fillerSeries(test.values), ProgressDashboardRange::all, now, shanghai);
        EXPECT_EQ(summary.metrics.front().improvementPercent, test.percent) << test.name << " through summarize";
    }
}

TEST(ProgressDashboardAnalyzer, OnlyComparableSnapshotsCount)
{
    // snapshot(2) is otherwise comparable; lowering only the turn count to 4, or only the word
    // count to 39, is enough to leave it uncounted.
    auto fourTurns = snapshot(2);
    fourTurns.turnCount = 4;
    auto thirtyNineWords = snapshot(2);
    thirtyNineWords.wordCount = 39;
    const std::vector<ReviewArchive> archives {
        review(now - 1h, std::nullopt),
        review(now - 2h, fourTurns),
        review(now - 3h, thirtyNineWords),
        review(now - 4h, snapshot(7)),
    };
    // All four reviews lie within hours of now, so every range must count the same single review,
    // the oldest.
    for (const ProgressDashboardRange range : ProgressDashboardRange::allCases()) {
        const auto summary = ProgressDashboardAnalyzer::summarize(archives, range, now, shanghai);
        EXPECT_EQ(summary.reviewCount, 1) << range.rawValue().toStdString();
        ASSERT_EQ(summary.metrics.front().points.size(), 1u);
        EXPECT_EQ(summary.metrics.front().points.front().id, archives[3].id());
        EXPECT_EQ(summary.metrics.front().latestValue(), 7.0);
    }

    // Issues of reviews in range that are not comparable weigh nothing
    // either: only the comparable review's type is suggested, out of one.
    const std::vector<ReviewArchive> withIssues {
        review(now - 1h, std::nullopt, { issue(IssueType::grammar, 100), issue(IssueType::grammar, 100) }),
        review(now - 2h, fourTurns, { issue(IssueType::grammar, 100) }),
        review(now - 3h, thirtyNineWords, { issue(IssueType::grammar, 100) }),
        review(now - 4h, snapshot(7), { issue(IssueType::pacePauses, 0) }),
    };
    const auto summary = ProgressDashboardAnalyzer::summarize(withIssues, ProgressDashboardRange::all, now, shanghai);
    ASSERT_TRUE(summary.recommendation);
    // The fields compare as type, occurrence count and counted-review count. A relevance of 0
    // still leaves a positive score of 0.5 + 1, so a recommendation exists.
    EXPECT_EQ(*summary.recommendation, (Corvale::ProgressRecommendation { IssueType::pacePauses, 1, 1 }));
}

TEST(ProgressDashboardAnalyzer, RangesCountFromTheSameClockTimeCalendarDaysBack)
{
    // A review 400 days ahead is counted by every range, so a range bounds only the start, not the
    // end.
    const Date future = now + std::chrono::days(400);
    for (const ProgressDashboardRange range : ProgressDashboardRange::allCases()) {
        EXPECT_TRUE(range.includes(future, now, shanghai)) << range.rawValue().toStdString();
        const auto summary
            = ProgressDashboardAnalyzer::summarize({ review(future, snapshot(1)) }, range, now, shanghai);
        EXPECT_EQ(summary.reviewCount, 1) << range.rawValue().toStdString();
    }
    // With no daylight-saving change in Shanghai, thirty and ninety calendar days back equal 30 ×
    // 24 and 90 × 24 hours.
    EXPECT_EQ(ProgressDashboardRange(ProgressDashboardRange::thirtyDays).startDate(now, shanghai),
        now - std::chrono::days(30));
    EXPECT_EQ(ProgressDashboardRange(ProgressDashboardRange::ninetyDays).startDate(now, shanghai),
        now - std::chrono::days(90));
    // all has no start date and includes even a default-constructed Date.
    EXPECT_EQ(ProgressDashboardRange(ProgressDashboardRange::all).startDate(now, shanghai), std::nullopt);
    EXPECT_TRUE(ProgressDashboardRange(ProgressDashboardRange::all).includes(Date {}, now, shanghai));
}

TEST(ProgressDashboardAnalyzer, SevenDaysBackCountsToTheSecondAcrossADaylightSavingChange)
{
    const ProgressDashboardRange sevenDays = ProgressDashboardRange::sevenDays;
    // Without a change: exactly 7 days.
    const Date start = now - std::chrono::days(7);
    // The start itself is inside and one second earlier is outside, so the bound is inclusive to
    // the second.
    EXPECT_TRUE(sevenDays.includes(start, now, shanghai));
    EXPECT_FALSE(sevenDays.includes(start - 1s, now, shanghai));

    // Berlin moves to summer time on 29 March 2026: noon on 2 April (10:00
    // UTC) is 7 calendar days after noon on 26 March (11:00 UTC), only 167
    // hours earlier.
    const LocalCalendar berlin("Europe/Berlin");
    const Date berlinNow = utc(2026y / std::chrono::April / 2, 10);
    const Date berlinStart = utc(2026y / std::chrono::March / 26, 11);
    EXPECT_EQ(sevenDays.startDate(berlinNow, berlin), berlinStart);
    // The three sit at the start, one second before it, and 168 hours before now, an hour before
    // the start; only the first may be counted.
    const std::vector<ReviewArchive> archives { review(berlinStart, snapshot(1)), review(berlinStart - 1s, snapshot(1)),
        review(berlinNow - 168h, snapshot(1)) };
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, sevenDays, berlinNow, berlin);
    ASSERT_EQ(summary.reviewCount, 1);
    EXPECT_EQ(summary.metrics.front().points.front().id, archives.front().id());
}

TEST(ProgressDashboardAnalyzer, RangeRawValuesAreTheLabels)
{
    // The raw values are these labels, in allCases order, and fromRawValue maps each back to its
    // range.
    const char* labels[] = { "近 7 天", "近 30 天", "近 90 天", "全部" };
    ASSERT_EQ(ProgressDashboardRange::allCases().size(), 4u);
    for (std::size_t index = 0; index < 4; ++index) {
        const ProgressDashboardRange range = ProgressDashboardRange::allCases()[index];
        EXPECT_EQ(range.rawValue(), QString::fromUtf8(labels[index]));
        EXPECT_EQ(ProgressDashboardRange::fromRawValue(QString::fromUtf8(labels[index])), range);
    }
    // Only exact labels match: an empty string, missing spaces, a trailing space and the English
    // case names all give nullopt.
    for (const char* other : { "", "近7天", "近 7 天 ", "all", "thirtyDays" }) {
        EXPECT_EQ(ProgressDashboardRange::fromRawValue(QString::fromUtf8(other)), std::nullopt) << other;
    }
}

TEST(ProgressDashboardAnalyzer, SortsOldestFirstAndKeepsTheGivenOrderOfEqualDates)
{
    const Date sameTime = now - 5h;
    // Newest first, as the history holds them; two share one time.
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(1)), review(sameTime, snapshot(2)),
        review(sameTime, snapshot(3)), review(now - 9h, snapshot(4)) };
    // Sorting is by date, oldest first: now - 9h, then the two at now - 5h in their given order,
    // then now - 1h.
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    ASSERT_EQ(summary.metrics.size(), 4u);
    for (const ProgressMetricTrend& trend : summary.metrics) {
        ASSERT_EQ(trend.points.size(), 4u);
        EXPECT_EQ(trend.points[0].id, archives[3].id());
        EXPECT_EQ(trend.points[1].id, archives[1].id());
        EXPECT_EQ(trend.points[2].id, archives[2].id());
        EXPECT_EQ(trend.points[3].id, archives[0].id());
        EXPECT_EQ(trend.points[1].date, sameTime);
    }
    // Filler value 2 confirms the first tied point is archives[1], not archives[2] with value 3.
    EXPECT_EQ(summary.metrics[0].points[1].value, 2.0);

    // The given order decides the recency weights: the later of the two
    // counts as newer.
    const std::vector<ReviewArchive> tied { review(sameTime, snapshot(1), { issue(IssueType::grammar, 0) }),
        review(sameTime, snapshot(1), { issue(IssueType::clarity, 0) }) };
    // Grammar in the earlier-listed review scores 0.25 + 1 + 0 and clarity in the later one 0.5 +
    // 1 + 0, so clarity is recommended.
    const auto tiedSummary = ProgressDashboardAnalyzer::summarize(tied, ProgressDashboardRange::all, now, shanghai);
    ASSERT_TRUE(tiedSummary.recommendation);
    EXPECT_EQ(tiedSummary.recommendation->type, IssueType::clarity);
}

TEST(ProgressDashboardAnalyzer, ManyReviewsAtOneTimeKeepTheirGivenOrder)
{
    // More than a small-range insertion sort handles, so an unstable sort
    // would reorder the equal times; a few other times are interleaved.
    const Date sameTime = now - 5h;
    std::vector<ReviewArchive> archives;
    std::vector<Platform::Uuid> sameTimeOrder;
    // Extra reviews go in before the tied ones at indices 2, 7, 12 and 17. Even indices get now -
    // 1h and odd ones now - 9h, giving two newer, two older and 24 reviews in all.
    for (int index = 0; index < 20; ++index) {
        if (index % 5 == 2) {
            archives.push_back(review(now - std::chrono::hours(index % 2 == 0 ? 1 : 9), snapshot(0)));
        }
        archives.push_back(review(sameTime, snapshot(index)));
        // Records the tied reviews' ids in push order, the order every trend must keep.
        sameTimeOrder.push_back(archives.back().id());
    }
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    ASSERT_EQ(summary.reviewCount, 24);
    for (const ProgressMetricTrend& trend : summary.metrics) {
        std::vector<Platform::Uuid> sameTimePoints;
        for (const Corvale::ProgressTrendPoint& point : trend.points) {
            if (point.date == sameTime) {
                sameTimePoints.push_back(point.id);
            }
        }
        EXPECT_EQ(sameTimePoints, sameTimeOrder);
    }
    // Two older reviews, then the twenty, then two newer.
    std::vector<double> middle;
    for (std::size_t index = 2; index < 22; ++index) {
        middle.push_back(summary.metrics.front().points[index].value);
    }
    // Each tied review's filler rate is its push index, so any reordering among them shows here.
    EXPECT_EQ(middle, (std::vector<double> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
}

TEST(ProgressDashboardAnalyzer, TrendsComeInMetricOrderWithEachSnapshotsRate)
{
    // snapshot's four rates set filler, hedge, long-turn and practice-signal in that order, as the
    // expected pairs show.
    const auto summary = ProgressDashboardAnalyzer::summarize(
        { review(now - 1h, snapshot(1.5, 2.5, 3.5, 4.5)) }, ProgressDashboardRange::all, now, shanghai);
    const std::vector<std::pair<ProgressMetricKind, double>> expected { { ProgressMetricKind::fillerRate, 1.5 },
        { ProgressMetricKind::hedgeRate, 2.5 }, { ProgressMetricKind::longTurnRate, 3.5 },
        { ProgressMetricKind::practiceSignalRate, 4.5 } };
    ASSERT_EQ(summary.metrics.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(summary.metrics[index].metric, expected[index].first);
        EXPECT_EQ(summary.metrics[index].latestValue(), expected[index].second);
    }
}

TEST(ProgressDashboardAnalyzer, NothingCountedGivesAnEmptyCollectingSummary)
{
    // An empty history and one review 40 days old must give the same result under thirty days: the
    // out-of-range review and its grammar issue add nothing.
    for (const auto& archives : { std::vector<ReviewArchive> {},
             std::vector<ReviewArchive> {
                 review(now - std::chrono::days(40), snapshot(1), { issue(IssueType::grammar, 90) }) } }) {
        const auto summary
            = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::thirtyDays, now, shanghai);
        EXPECT_EQ(summary.reviewCount, 0);
        EXPECT_EQ(summary.direction, ProgressDirection::collecting);
        ASSERT_EQ(summary.metrics.size(), 4u);
        for (const ProgressMetricTrend& trend : summary.metrics) {
            EXPECT_TRUE(trend.points.empty());
            EXPECT_EQ(trend.improvementPercent, std::nullopt);
            // latestValue is nullopt for a trend with no points.
            EXPECT_EQ(trend.latestValue(), std::nullopt);
        }
        EXPECT_EQ(summary.recommendation, std::nullopt);
    }
}

TEST(ProgressDashboardAnalyzer, ThreeReviewsCollectButStillTrendAndRecommend)
{
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(9), { issue(IssueType::grammar, 50) }),
        review(now - 2h, snapshot(1)), review(now - 3h, snapshot(1)) };
    // Three counted reviews are below the four needed for a direction or any percent, yet points
    // and a recommendation still appear.
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    EXPECT_EQ(summary.direction, ProgressDirection::collecting);
    for (const ProgressMetricTrend& trend : summary.metrics) {
        EXPECT_EQ(trend.points.size(), 3u);
        EXPECT_EQ(trend.improvementPercent, std::nullopt);
    }
    ASSERT_TRUE(summary.recommendation);
    // Grammar in the newest of three scores 0.5 + 1 + 50/400 = 1.625 and occurs once among three
    // counted reviews.
    EXPECT_EQ(*summary.recommendation, (Corvale::ProgressRecommendation { IssueType::grammar, 1, 3 }));
}

// A trend with a percent but no points is enough for direction, which the cases drive with
// percents and a review count only.
ProgressMetricTrend trendWith(std::optional<std::int64_t> percent)
{
    return ProgressMetricTrend {
        .metric = ProgressMetricKind::fillerRate, .points = {}, .improvementPercent = percent
    };
}

// One direction case: the review count passed to direction and one optional percent per trend.
struct DirectionCase {
    const char* name;
    std::int64_t reviewCount;
    std::vector<std::optional<std::int64_t>> percents;
    ProgressDirection direction;
};

TEST(ProgressDashboardAnalyzer, DirectionWeighsImprovedAgainstWorsenedRates)
{
    const std::optional<std::int64_t> none;
    // The rows pin down these rules. Fewer than four reviews give collecting. A percent of 10 or
    // more counts as improved, -10 or less as worsened, and ±9 as neither. Two or more improved
    // with fewer worsened is improving, none improved with two worsened is fluctuating, and every
    // other mix here is steady.
    const DirectionCase cases[] = {
        { "three reviews", 3, { 50, 50, 50, 50 }, ProgressDirection::collecting },
        { "no reviews", 0, { none, none, none, none }, ProgressDirection::collecting },
        { "2 improved, 1 worsened", 4, { 10, 30, -10, 0 }, ProgressDirection::improving },
        { "4 improved", 9, { 10, 11, 12, 13 }, ProgressDirection::improving },
        { "0 improved, 2 worsened", 4, { -10, -50, 9, none }, ProgressDirection::fluctuating },
        { "1 improved, 3 worsened", 4, { 10, -10, -10, -10 }, ProgressDirection::steady },
        { "2 improved, 2 worsened", 4, { 10, 10, -10, -10 }, ProgressDirection::steady },
        { "1 improved", 4, { 10, 9, -9, 0 }, ProgressDirection::steady },
        { "no percents", 4, { none, none, none, none }, ProgressDirection::steady },
        { "0 improved, 1 worsened", 4, { -10, 9, 9, none }, ProgressDirection::steady },
    };
    for (const DirectionCase& test : cases) {
        std::vector<ProgressMetricTrend> trends;
        for (const auto& percent : test.percents) {
            trends.push_back(trendWith(percent));
        }
        EXPECT_EQ(ProgressDashboardAnalyzer::direction(test.reviewCount, trends), test.direction) << test.name;
    }
}

TEST(ProgressDashboardAnalyzer, DirectionFollowsTheSummarisedTrends)
{
    // Filler and hedge rates halve, the long-turn rate doubles.
    std::vector<ReviewArchive> archives;
    for (int index = 0; index < 4; ++index) {
        // The history is newest first: the first two are the second half.
        const double newer = index < 2 ? 1 : 0;
        // Halves give filler and hedge 2 then 1 (50%), long turns 1 then 2 (-100%) and practice
        // signals 1 then 1 (0%).
        archives.push_back(review(now - std::chrono::hours(index + 1), snapshot(2 - newer, 2 - newer, 1 + newer, 1)));
    }
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    EXPECT_EQ(summary.metrics[0].improvementPercent, 50);
    EXPECT_EQ(summary.metrics[1].improvementPercent, 50);
    EXPECT_EQ(summary.metrics[2].improvementPercent, -100);
    // Two improved against one worsened gives improving.
    EXPECT_EQ(summary.direction, ProgressDirection::improving);
}

// Four counted reviews, oldest first: clarity (relevance 100) in the first
// two, grammar (relevance 60) in the newest; a long-turn rate of 1 in the
// first half and `secondHalfLongTurnRate` in the second.
std::vector<ReviewArchive> recommendationExample(double secondHalfLongTurnRate)
{
    // Review 1 holds clarity twice, at 100 and 40, but only the higher relevance feeds its score.
    // The empty third review still counts toward the four.
    const std::vector<std::vector<Corvale::CoachingIssue>> issues { { issue(IssueType::clarity, 100) },
        { issue(IssueType::clarity, 100), issue(IssueType::clarity, 40) }, {}, { issue(IssueType::grammar, 60) } };
    std::vector<ReviewArchive> archives;
    for (std::size_t index = 0; index < issues.size(); ++index) {
        const double longTurns = index < 2 ? 1 : secondHalfLongTurnRate;
        // Hours 10, 9, 8 and 7 before now, so the vector is oldest first.
        archives.push_back(review(
            now - std::chrono::hours(10 - static_cast<int>(index)), snapshot(1, 1, longTurns, 1), issues[index]));
    }
    return archives;
}

// Addresses in the given order, valid only while the passed vector lives unchanged; each caller
// keeps it in a local for the whole tally.
std::vector<const ReviewArchive*> pointers(const std::vector<ReviewArchive>& archives)
{
    std::vector<const ReviewArchive*> result;
    for (const ReviewArchive& archive : archives) {
        result.push_back(&archive);
    }
    return result;
}

TEST(ProgressDashboardAnalyzer, RecommendationWeighsRecencyOccurrenceAndRelevance)
{
    const auto archives = recommendationExample(1);
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    // tally takes the counted reviews oldest first, as the recency weights show, and reads
    // summary.metrics for damping.
    const auto scores = ProgressFocusScores::tally(pointers(archives), summary.metrics);
    // Clarity at positions 0 and 1 of 4: (0.125 + 1 + 0.25) + (0.25 + 1 + 0.25) = 2.875.
    EXPECT_DOUBLE_EQ(*scores.score(IssueType::clarity), 2.875);
    // Grammar only in the newest: 0.5 + 1 + 60/400 = 1.65.
    EXPECT_DOUBLE_EQ(*scores.score(IssueType::grammar), 1.65);
    // A type never seen has no score rather than zero.
    EXPECT_EQ(scores.score(IssueType::concision), std::nullopt);
    EXPECT_EQ(scores.occurrenceCount(IssueType::clarity), 2);
    ASSERT_TRUE(summary.recommendation);
    EXPECT_EQ(*summary.recommendation, (Corvale::ProgressRecommendation { IssueType::clarity, 2, 4 }));
}

TEST(ProgressDashboardAnalyzer, AnImprovingRateDampsItsIssueTypes)
{
    struct Case {
        double secondHalfLongTurns;
        std::int64_t percent;
        bool damped;
    };
    // Second-half long-turn rates of 0.85, 0.5 and 0.86 against 1 give 15%, 50% and 14%, so
    // damping starts at 15.
    for (const Case test : { Case { 0.85, 15, true }, Case { 0.5, 50, true }, Case { 0.86, 14, false } }) {
        const auto archives = recommendationExample(test.secondHalfLongTurns);
        const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
        ASSERT_EQ(summary.metrics[2].improvementPercent, test.percent);
        const auto scores = ProgressFocusScores::tally(pointers(archives), summary.metrics);
        // Damped clarity is 2.875 × 0.55 = 1.58125. That falls below grammar's undamped 1.65, so
        // grammar gets the recommendation.
        EXPECT_DOUBLE_EQ(*scores.score(IssueType::clarity), test.damped ? 1.58125 : 2.875) << test.percent;
        EXPECT_DOUBLE_EQ(*scores.score(IssueType::grammar), 1.65) << test.percent;
        ASSERT_TRUE(summary.recommendation);
        const Corvale::ProgressRecommendation expected = test.damped
            ? Corvale::ProgressRecommendation { IssueType::grammar, 1, 4 }
            : Corvale::ProgressRecommendation { IssueType::clarity, 2, 4 };
        EXPECT_EQ(*summary.recommendation, expected) << test.percent;
    }
}

TEST(ProgressDashboardAnalyzer, RelevanceBonusIsCappedAndNeverNegative)
{
    // One review each, so every score is 0.5 + 1 + bonus.
    struct Case {
        double relevance;
        double score;
    };
    for (const Case test :
        { Case { 100, 1.75 }, Case { 250, 1.75 }, Case { 0, 1.5 }, Case { -40, 1.5 }, Case { 20, 1.55 } }) {
        const std::vector<ReviewArchive> archives { review(
            now - 1h, snapshot(1), { issue(IssueType::wordChoice, test.relevance) }) };
        const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
        const auto scores = ProgressFocusScores::tally(pointers(archives), summary.metrics);
        EXPECT_DOUBLE_EQ(*scores.score(IssueType::wordChoice), test.score) << test.relevance;
    }
}

TEST(ProgressDashboardAnalyzer, DismissedIssuesAddNothing)
{
    const auto dismissedClarity = issue(IssueType::clarity, 100);
    const auto grammar = issue(IssueType::grammar, 10);
    const std::vector<ReviewArchive> archives {
        review(now - 2h, snapshot(1), { dismissedClarity, grammar }, { dismissedClarity.id }),
        review(now - 1h, snapshot(1), { issue(IssueType::clarity, 0) }),
    };
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    const auto scores = ProgressFocusScores::tally(pointers(archives), summary.metrics);
    // Dismissed clarity in the older review is skipped, so clarity counts once, from the newer
    // review: 0.5 + 1 + 0. Grammar in the older of two scores 0.25 + 1 + 10/400.
    EXPECT_EQ(scores.occurrenceCount(IssueType::clarity), 1);
    EXPECT_DOUBLE_EQ(*scores.score(IssueType::clarity), 1.5);
    EXPECT_DOUBLE_EQ(*scores.score(IssueType::grammar), 0.25 + 1 + 0.025);

    // A dismissed issue's relevance does not raise its type's maximum.
    const auto strongDismissed = issue(IssueType::grammar, 100);
    const std::vector<ReviewArchive> mixed { review(
        now - 1h, snapshot(1), { issue(IssueType::grammar, 20), strongDismissed }, { strongDismissed.id }) };
    // Empty metrics leave nothing to damp.
    const auto mixedScores = ProgressFocusScores::tally(pointers(mixed), {});
    // Only the undismissed 20 sets the bonus: 0.5 + 1 + 0.05.
    EXPECT_DOUBLE_EQ(*mixedScores.score(IssueType::grammar), 1.55);

    const auto first = issue(IssueType::grammar, 90);
    const auto second = issue(IssueType::clarity, 90);
    const std::vector<ReviewArchive> allDismissed { review(now - 1h, snapshot(1), { first }, { first.id }),
        review(now - 2h, snapshot(1), { second }, { second.id }), review(now - 3h, snapshot(1)) };
    // With every issue dismissed no type has a score, so there is no recommendation even though
    // three reviews count.
    EXPECT_EQ(
        ProgressDashboardAnalyzer::summarize(allDismissed, ProgressDashboardRange::all, now, shanghai).recommendation,
        std::nullopt);
}

TEST(ProgressDashboardAnalyzer, EveryUndismissedIssueCountsBeyondTheVisibleLimit)
{
    // The older review shows three issues; its fourth, undismissed, is the
    // only one of its type there.
    const std::vector<ReviewArchive> archives {
        review(now - 1h, snapshot(1), { issue(IssueType::toneDiplomacy, 100) }),
        review(now - 2h, snapshot(1),
            { issue(IssueType::clarity, 10), issue(IssueType::clarity, 10), issue(IssueType::grammar, 10),
                issue(IssueType::toneDiplomacy, 100) }),
    };
    // visibleIssues stops at three, so the fourth issue is reached only because tally reads the
    // full issue list.
    ASSERT_EQ(archives[1].visibleIssues().size(), 3u);
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    // Passed oldest first, so the older review weighs 0.25 and the newer 0.5.
    const std::vector<const ReviewArchive*> counted { &archives[1], &archives[0] };
    const auto scores = ProgressFocusScores::tally(counted, summary.metrics);
    EXPECT_DOUBLE_EQ(*scores.score(IssueType::toneDiplomacy), (0.25 + 1 + 0.25) + (0.5 + 1 + 0.25));
    EXPECT_EQ(scores.occurrenceCount(IssueType::toneDiplomacy), 2);
    ASSERT_TRUE(summary.recommendation);
    // Clarity in the older review scores only 0.25 + 1 + 0.025, well below toneDiplomacy's 3.25.
    EXPECT_EQ(*summary.recommendation, (Corvale::ProgressRecommendation { IssueType::toneDiplomacy, 2, 2 }));
}

TEST(ProgressDashboardAnalyzer, ATypeCountsOncePerReviewAtItsHighestRelevance)
{
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(1),
        { issue(IssueType::pacePauses, 20), issue(IssueType::pacePauses, 80), issue(IssueType::pacePauses, 40) }) };
    const auto scores = ProgressFocusScores::tally(pointers(archives), {});
    EXPECT_EQ(scores.occurrenceCount(IssueType::pacePauses), 1);
    // 0.5 + 1 + 80/400: the 20 and 40 add neither an occurrence nor a bonus.
    EXPECT_DOUBLE_EQ(*scores.score(IssueType::pacePauses), 1.7);
}

TEST(ProgressDashboardAnalyzer, EqualTopScoresGoToTheEarliestType)
{
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(1),
        { issue(IssueType::pacePauses, 50), issue(IssueType::directness, 50), issue(IssueType::toneDiplomacy, 50) }) };
    const auto summary = ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    ASSERT_TRUE(summary.recommendation);
    // All three score 0.5 + 1 + 50/400 = 1.625, so directness must come earliest of the three in
    // the order used for ties.
    EXPECT_EQ(summary.recommendation->type, IssueType::directness);
}

} // namespace progress_dashboard_analyzer_tests
