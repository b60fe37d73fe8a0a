/*
 * Exercises ProgressAnalyzer through small helpers that build ProgressSnapshot values and speech
 * turns directly, so each case controls turn count, word count, the four per-metric rates and the
 * issue types. Snapshot tests feed turns and issues through ProgressAnalyzer::snapshot and check
 * the summed counts and rates. Signal tests compare a current snapshot against a history list and
 * check which metrics count as improved, the thresholds, the ranking and the wording. Status tests
 * check how issueStatus counts repeat sightings and when it reports improvement instead.
 * Locale-dependent expectations run under ScopedLocale, so the decimal separator is fixed for each
 * case.
 */
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/testing/ScopedLocale.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <string>

using namespace Corvale;

namespace {

using Corvale::testing::ScopedLocale;

// Every rate defaults to 1, so a case that changes one metric leaves the other three flat between
// current and history, and those three produce no signal.
struct Rates {
    double filler = 1;
    double hedge = 1;
    double longTurn = 1;
    double practice = 1;
};

// A comparable snapshot (5 turns, 40 words) unless told otherwise.
ProgressSnapshot snapshot(
    Rates rates, std::vector<IssueType> types = {}, std::int64_t turns = 5, std::int64_t words = 40)
{
    // Five turns and forty words sit exactly at the smallest counts these tests treat as
    // comparable: 4 turns or 39 words make a snapshot non-comparable.
    return ProgressSnapshot { turns, words, rates.filler, rates.hedge, rates.longTurn, rates.practice,
        std::move(types) };
}

// Only the chosen metric moves away from 1, so any signal found must come from that metric.
ProgressSnapshot withMetric(ProgressMetricKind metric, double value, std::vector<IssueType> types = {})
{
    Rates rates;
    switch (metric) {
    case ProgressMetricKind::fillerRate:
        rates.filler = value;
        break;
    case ProgressMetricKind::hedgeRate:
        rates.hedge = value;
        break;
    case ProgressMetricKind::longTurnRate:
        rates.longTurn = value;
        break;
    case ProgressMetricKind::practiceSignalRate:
        rates.practice = value;
        break;
    }
    return snapshot(rates, std::move(types));
}

// Keeps the order of the returned signals, so tests can compare the ranking directly.
std::vector<ProgressMetricKind> metricsOf(const std::vector<ProgressSignal>& found)
{
    std::vector<ProgressMetricKind> metrics;
    for (const ProgressSignal& signal : found) {
        metrics.push_back(signal.metric);
    }
    return metrics;
}

// Every turn gets a fresh random id and the same date and duration, so only the text changes what
// the analyzer sees.
SpeechTurn turn(QString text)
{
    return SpeechTurn { Platform::Uuid::random(), Platform::json::decodeDate(700000000), 60000, std::move(text),
        std::nullopt };
}

// `count` plain words without fillers or hedges.
QString words(int count)
{
    // Cycles through ten words with no fillers or hedges, so words(30) is thirty plain words; for
    // example, index 12 picks pool[2].
    static const QStringList pool { "we", "ship", "the", "build", "today", "and", "review", "it", "later", "on" };
    QStringList picked;
    for (int i = 0; i < count; ++i) {
        picked.append(pool[i % pool.size()]);
    }
    return picked.join(' ');
}

CoachingIssue issueOf(IssueType type)
{
    // Only the type matters to the snapshot; the text fields are arbitrary.
    return CoachingIssue(Platform::Uuid::random(), type, "标题", "经过", "原因", "Better.", "练习", "evidence");
}

} // namespace

TEST(ProgressAnalyzer, SnapshotSumsTurnMetricsAndCountsStrongCandidates)
{
    // Word total is 7 + 30 + 29 + 4 + 0 + 7 = 77; the fillers are 3 + 1 + 3 = 7, from the first,
    // fourth and repeated turns.
    const std::vector<SpeechTurn> turns {
        turn("Um, I mean, you know, it's fine"), // 7 words, 3 fillers: strong
        turn(words(30)), // long; length term only: uncertain
        turn(words(29)), // not long
        turn("It's kind of late"), // 4 words, one filler and one hedge: strong
        turn(""),
        // The same wording again: measured, but no second candidate.
        turn("um, i mean, you know, it's fine  "),
    };
    const ProgressSnapshot snapshot = ProgressAnalyzer::snapshot(turns,
        { issueOf(IssueType::wordChoice), issueOf(IssueType::clarity), issueOf(IssueType::wordChoice) },
        LocalScreeningRules {});

    // The empty turn still counts toward turnCount, even though it adds no words.
    EXPECT_EQ(snapshot.turnCount, 6);
    EXPECT_EQ(snapshot.wordCount, 77);
    // Word-based rates are per 100 words and turn-based rates are per 10 turns: two strong
    // candidates over six turns gives 2 / 6 × 10 ≈ 3.33.
    EXPECT_DOUBLE_EQ(snapshot.fillerRate, 7.0 / 77 * 100);
    EXPECT_DOUBLE_EQ(snapshot.hedgeRate, 1.0 / 77 * 100);
    EXPECT_DOUBLE_EQ(snapshot.longTurnRate, 1.0 / 6 * 10);
    EXPECT_DOUBLE_EQ(snapshot.practiceSignalRate, 2.0 / 6 * 10);
    // The duplicate wordChoice collapses to one entry, and the list comes back in a fixed order
    // rather than the input order.
    EXPECT_EQ(snapshot.issueTypes, (std::vector<IssueType> { IssueType::clarity, IssueType::wordChoice }));
    // 77 words and 6 turns clear the 40-word and 5-turn minimums.
    EXPECT_TRUE(snapshot.isComparable());
}

TEST(ProgressAnalyzer, SnapshotOfNoTurnsIsZeroButKeepsTheIssueTypes)
{
    // With no turns, every count and rate is zero, yet the issue types are still collected.
    const ProgressSnapshot snapshot = ProgressAnalyzer::snapshot(
        {}, { issueOf(IssueType::pacePauses), issueOf(IssueType::answerStructure) }, LocalScreeningRules {});
    EXPECT_EQ(snapshot, (ProgressSnapshot { 0, 0, 0, 0, 0, 0, { IssueType::answerStructure, IssueType::pacePauses } }));

    // Blank or whitespace-only turns count as turns but add no words, and every rate stays 0 with
    // a zero word count.
    const ProgressSnapshot silent = ProgressAnalyzer::snapshot({ turn(""), turn("   ") }, {}, LocalScreeningRules {});
    EXPECT_EQ(silent, (ProgressSnapshot { 2, 0, 0, 0, 0, 0, {} }));
}

TEST(ProgressAnalyzer, WorkedExamplesInEnglishAndGermanLocales)
{
    struct Case {
        const char* locale;
        const char* fillerDetail;
        const char* focusDetail;
    };
    // Both locales use the same numbers; only the decimal separator in the formatted detail
    // changes.
    const Case cases[] = {
        { "en_US", "每 100 词的填充词从近期的 3.2 个降到 1.5 个。",
            "你上次选择的重点“长句”从近期的 2.5 段降到 1.0 段。" },
        { "de_DE", "每 100 词的填充词从近期的 3,2 个降到 1,5 个。",
            "你上次选择的重点“长句”从近期的 2,5 段降到 1,0 段。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const ScopedLocale locale(c.locale);

        // The baseline is the mean of the history, (3.0 + 3.4) / 2 = 3.2. The fall to 1.5 is 1.7 /
        // 3.2 = 0.53125, reported as 53.
        const auto filler = ProgressAnalyzer::progressSignals(withMetric(ProgressMetricKind::fillerRate, 1.5),
            { withMetric(ProgressMetricKind::fillerRate, 3.0), withMetric(ProgressMetricKind::fillerRate, 3.4) },
            std::nullopt);
        ASSERT_EQ(filler.size(), 1u);
        EXPECT_EQ(filler[0].metric, ProgressMetricKind::fillerRate);
        EXPECT_EQ(filler[0].title, QStringLiteral(u"填充词明显减少"));
        EXPECT_EQ(filler[0].detail, QString::fromUtf8(c.fillerDetail));
        EXPECT_EQ(filler[0].improvementPercent, 53);

        // With concision as the focus, 2.5 to 1.0 is a 0.6 fall on the long-turn rate. It is
        // reported as 60, with the focus title in place of the metric's own title.
        const auto focus = ProgressAnalyzer::progressSignals(withMetric(ProgressMetricKind::longTurnRate, 1.0),
            { withMetric(ProgressMetricKind::longTurnRate, 2.5), withMetric(ProgressMetricKind::longTurnRate, 2.5) },
            IssueType::concision);
        ASSERT_EQ(focus.size(), 1u);
        EXPECT_EQ(focus[0].metric, ProgressMetricKind::longTurnRate);
        EXPECT_EQ(focus[0].title, QStringLiteral(u"上次重点有所改善"));
        EXPECT_EQ(focus[0].detail, QString::fromUtf8(c.focusDetail));
        EXPECT_EQ(focus[0].improvementPercent, 60);
    }
}

TEST(ProgressAnalyzer, EachMetricHasItsOwnWordingAndEverySignalAFreshId)
{
    const ScopedLocale locale("en_US");
    // All four rates are 4 in both history entries. Each case halves exactly one of them, so
    // exactly one signal with improvement 50 is expected.
    const ProgressSnapshot before = snapshot({ 4, 4, 4, 4 });
    const std::vector<ProgressSnapshot> history { before, before };
    struct Case {
        ProgressSnapshot current;
        ProgressMetricKind metric;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        { snapshot({ 4, 2, 4, 4 }), ProgressMetricKind::hedgeRate, "表达更有把握",
            "每 100 词的保留语从近期的 4.0 个降到 2.0 个。" },
        { snapshot({ 4, 4, 2, 4 }), ProgressMetricKind::longTurnRate, "长句明显减少",
            "每 10 段中的长句从近期的 4.0 段降到 2.0 段。" },
        { snapshot({ 4, 4, 4, 2 }), ProgressMetricKind::practiceSignalRate, "需要练习的表达减少",
            "每 10 段中的重点表达从近期的 4.0 段降到 2.0 段。" },
    };
    for (const Case& c : cases) {
        const auto first = ProgressAnalyzer::progressSignals(c.current, history, std::nullopt);
        const auto second = ProgressAnalyzer::progressSignals(c.current, history, std::nullopt);
        ASSERT_EQ(first.size(), 1u) << c.title;
        ASSERT_EQ(second.size(), 1u) << c.title;
        EXPECT_EQ(first[0].metric, c.metric);
        EXPECT_EQ(first[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(first[0].detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(first[0].improvementPercent, 50);
        // Two calls on identical input must still return different ids.
        EXPECT_NE(first[0].id, second[0].id);
    }
}

TEST(ProgressAnalyzer, OnlyComparableSnapshotsAndTheNewestThreeCount)
{
    const ProgressSnapshot current = withMetric(ProgressMetricKind::hedgeRate, 1.0);
    const ProgressSnapshot good = withMetric(ProgressMetricKind::hedgeRate, 2.0);
    // These have the same rates as good but fall below the turn or word minimum. They are used
    // both as the current snapshot and in history, to show such snapshots are ignored on either
    // side.
    const ProgressSnapshot fewTurns = snapshot({ 1, 2.0, 1, 1 }, {}, 4, 400);
    const ProgressSnapshot fewWords = snapshot({ 1, 2.0, 1, 1 }, {}, 50, 39);
    const auto none = std::nullopt;

    EXPECT_TRUE(ProgressAnalyzer::progressSignals(fewTurns, { good, good }, none).empty());
    EXPECT_TRUE(ProgressAnalyzer::progressSignals(fewWords, { good, good }, none).empty());
    // One comparable history entry is not enough for a signal, and non-comparable entries do not
    // make up the difference.
    EXPECT_TRUE(ProgressAnalyzer::progressSignals(current, { good }, none).empty());
    EXPECT_TRUE(ProgressAnalyzer::progressSignals(current, { good, fewTurns, fewWords }, none).empty());
    EXPECT_TRUE(ProgressAnalyzer::progressSignals(current, {}, none).empty());

    // Non-comparable reviews with huge rates in between do not move the baseline.
    const ProgressSnapshot noisyFew = snapshot({ 1, 100, 1, 1 }, {}, 4, 400);
    // Only the two good entries remain, giving a baseline of 2.0, so 2.0 to 1.0 gives 50, as
    // though the noisy entries were absent.
    const auto skipping = ProgressAnalyzer::progressSignals(current, { noisyFew, good, noisyFew, good }, none);
    ASSERT_EQ(skipping.size(), 1u);
    EXPECT_EQ(skipping[0].improvementPercent, 50);

    // Five comparable reviews: the older two (hedge 100) are left out.
    const ProgressSnapshot old = withMetric(ProgressMetricKind::hedgeRate, 100);
    // History is read newest first, so the first three good entries form the baseline. Averaging
    // in the two hedge-100 entries would have given a far larger percent.
    const auto newestThree = ProgressAnalyzer::progressSignals(current, { good, good, good, old, old }, none);
    ASSERT_EQ(newestThree.size(), 1u);
    EXPECT_EQ(newestThree[0].improvementPercent, 50);
}

TEST(ProgressAnalyzer, ThresholdsAreInclusiveAndTheFocusMetricNeedsLess)
{
    using K = ProgressMetricKind;
    // The cases pin the default rule as a relative fall of at least 0.25 plus an absolute minimum
    // that depends on the metric: 0.25 for hedges and 0.4 for fillers, while long turns and
    // practice pass with a 0.75 fall. A 10.0 to 8.0 fall still fails, because 0.2 relative is too
    // little. A focus metric needs only a 0.15 relative fall but keeps its absolute minimum, which
    // is why hedge 1.0 to 0.8 fails at 0.2 absolute.
    struct Case {
        const char* name;
        K metric;
        double baseline;
        double current;
        std::optional<IssueType> focus;
        bool expected;
    };
    // Binary-exact values, so "exactly at the threshold" is exact.
    const Case cases[] = {
        { "hedge at 0.25 and 0.25", K::hedgeRate, 1.0, 0.75, std::nullopt, true },
        { "hedge just short", K::hedgeRate, 1.0, 0.7500001, std::nullopt, false },
        { "long turns at 0.25 and 0.75", K::longTurnRate, 3.0, 2.25, std::nullopt, true },
        { "practice at 0.25 and 0.75", K::practiceSignalRate, 3.0, 2.25, std::nullopt, true },
        { "filler at its 0.4 minimum", K::fillerRate, 0.8, 0.4, std::nullopt, true },
        { "filler relative enough, absolute not", K::fillerRate, 1.0, 0.625, std::nullopt, false },
        { "focus at exactly 0.15", K::longTurnRate, 5.0, 4.25, IssueType::concision, true },
        { "same fall without focus", K::longTurnRate, 5.0, 4.25, std::nullopt, false },
        { "focus metric still needs its minimum", K::hedgeRate, 1.0, 0.8, IssueType::directness, false },
        { "focus on another metric", K::longTurnRate, 5.0, 4.25, IssueType::fluencyFillers, false },
        { "focus on a type without metric", K::longTurnRate, 5.0, 4.25, IssueType::grammar, false },
        { "large absolute fall, small relative", K::longTurnRate, 10.0, 8.0, std::nullopt, false },
        { "zero baseline", K::fillerRate, 0.0, 0.0, std::nullopt, false },
        { "a rise", K::fillerRate, 2.0, 3.0, std::nullopt, false },
    };
    for (const Case& c : cases) {
        // Two identical history entries make the baseline equal to c.baseline. A zero baseline
        // must produce nothing.
        const auto result = ProgressAnalyzer::progressSignals(withMetric(c.metric, c.current),
            { withMetric(c.metric, c.baseline), withMetric(c.metric, c.baseline) }, c.focus);
        EXPECT_EQ(!result.empty(), c.expected) << c.name;
        if (!result.empty()) {
            EXPECT_EQ(result[0].metric, c.metric) << c.name;
        }
    }
}

TEST(ProgressAnalyzer, OnlyATypeWithAMetricLowersItsThresholdAndEarnsTheFocusTitle)
{
    // Every rate falls by 0.2 relative (1.0 absolute): enough for a focus
    // metric only.
    const ProgressSnapshot before = snapshot({ 5, 5, 5, 5 });
    const ProgressSnapshot after = snapshot({ 4, 4, 4, 4 });
    EXPECT_TRUE(ProgressAnalyzer::progressSignals(after, { before, before }, std::nullopt).empty());
    for (const IssueType type : IssueType::allCases()) {
        SCOPED_TRACE(type.rawValue().toStdString());
        const auto result = ProgressAnalyzer::progressSignals(after, { before, before }, type);
        const auto focus = ProgressAnalyzer::metric(type);
        // A type with no metric falls back to the default rule, which 0.2 does not meet, so
        // nothing is returned.
        if (!focus) {
            EXPECT_TRUE(result.empty());
            continue;
        }
        // Only the focus metric reports, even though all four rates fell equally.
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].metric, *focus);
        EXPECT_EQ(result[0].title, QStringLiteral(u"上次重点有所改善"));
        EXPECT_TRUE(result[0].detail.startsWith(
            QStringLiteral(u"你上次选择的重点“") + focus->shortName() + QStringLiteral(u"”从近期的 ")));
        EXPECT_EQ(result[0].improvementPercent, 20);
    }
}

TEST(ProgressAnalyzer, AtMostTwoSignalsLargestImprovementFirstTiesInMetricOrder)
{
    // filler and hedge both fall by half, long turns by three quarters,
    // practice moments by a quarter.
    const auto three = ProgressAnalyzer::progressSignals(
        snapshot({ 2, 2, 1, 3 }), { snapshot({ 4, 4, 4, 4 }), snapshot({ 4, 4, 4, 4 }) }, std::nullopt);
    // Long turns lead at 0.75. Filler and hedge tie at 0.5, and filler wins by coming first in
    // metric order. At most two signals are returned, so hedge and practice are dropped.
    EXPECT_EQ(metricsOf(three),
        (std::vector<ProgressMetricKind> { ProgressMetricKind::longTurnRate, ProgressMetricKind::fillerRate }));

    // hedge and practice tie at one half; filler trails at one quarter.
    const auto tie = ProgressAnalyzer::progressSignals(
        snapshot({ 3, 2, 4, 2 }), { snapshot({ 4, 4, 4, 4 }), snapshot({ 4, 4, 4, 4 }) }, std::nullopt);
    // Hedge and practice tie at 0.5 and come out in metric order. Filler's 0.25 fall ranks third
    // and is cut by the two-signal cap.
    EXPECT_EQ(metricsOf(tie),
        (std::vector<ProgressMetricKind> { ProgressMetricKind::hedgeRate, ProgressMetricKind::practiceSignalRate }));
}

TEST(ProgressAnalyzer, ImprovementPercentRoundsHalvesAwayFromZero)
{
    // 4.0 to 1.5 is a relative fall of exactly 0.625.
    const auto result = ProgressAnalyzer::progressSignals(withMetric(ProgressMetricKind::hedgeRate, 1.5),
        { withMetric(ProgressMetricKind::hedgeRate, 4.0), withMetric(ProgressMetricKind::hedgeRate, 4.0) },
        std::nullopt);
    ASSERT_EQ(result.size(), 1u);
    // 0.625 × 100 = 62.5 rounds up to 63, not to the even 62.
    EXPECT_EQ(result[0].improvementPercent, 63);
}

TEST(ProgressAnalyzer, MetricTable)
{
    using K = ProgressMetricKind;
    // Several issue types share one metric. The four mapped to no metric never get a progress
    // signal or an improved status.
    const std::vector<std::pair<IssueType, std::optional<ProgressMetricKind>>> table {
        { IssueType::answerStructure, K::longTurnRate },
        { IssueType::clarity, K::longTurnRate },
        { IssueType::concision, K::longTurnRate },
        { IssueType::directness, K::hedgeRate },
        { IssueType::confidenceHedging, K::hedgeRate },
        { IssueType::toneDiplomacy, std::nullopt },
        { IssueType::grammar, std::nullopt },
        { IssueType::wordChoice, std::nullopt },
        { IssueType::fluencyFillers, K::fillerRate },
        { IssueType::pacePauses, std::nullopt },
    };
    for (const auto& [type, metric] : table) {
        EXPECT_EQ(ProgressAnalyzer::metric(type), metric) << type.rawValue().toStdString();
    }
}

TEST(ProgressAnalyzer, IssueStatus)
{
    const auto fillers = std::vector<IssueType> { IssueType::fluencyFillers };
    const auto concision = std::vector<IssueType> { IssueType::concision };
    // Four turns make this snapshot non-comparable, so its issue types never count as earlier
    // occurrences.
    const ProgressSnapshot notComparable
        = snapshot({ 2, 2, 5, 2 }, { IssueType::concision, IssueType::grammar }, 4, 400);

    // Only seen in non-comparable reviews.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::concision, std::nullopt, { notComparable, notComparable }),
        QStringLiteral(u"首次出现"));
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::concision, std::nullopt, {}), QStringLiteral(u"首次出现"));

    // Every comparable review counts, not only three.
    const ProgressSnapshot seen = withMetric(ProgressMetricKind::longTurnRate, 5.0, concision);
    const ProgressSnapshot unseen = withMetric(ProgressMetricKind::longTurnRate, 5.0);
    // Two comparable entries hold concision; adding the current sighting makes it the third
    // occurrence. The non-comparable entry in between is skipped.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::concision, std::nullopt, { seen, notComparable, seen }),
        QStringLiteral(u"第 3 次出现"));
    // Occurrences are counted across the whole history, unlike the three-entry baseline: four
    // earlier sightings make this the fifth.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(
                  IssueType::concision, std::nullopt, { unseen, unseen, unseen, seen, seen, seen, seen }),
        QStringLiteral(u"第 5 次出现"));

    // 5.0 to 4.25 is exactly 0.15 and 0.75; the current snapshot need not be comparable.
    ProgressSnapshot current = withMetric(ProgressMetricKind::longTurnRate, 4.25);
    // One turn would block a progress signal, but issueStatus still checks for improvement.
    current.turnCount = 1;
    // 5.0 to 4.25 meets the 0.15 focus threshold exactly. At 4.3 the fall is 0.14, so the status
    // falls back to the occurrence count.
    EXPECT_EQ(
        ProgressAnalyzer::issueStatus(IssueType::concision, current, { seen, seen }), QStringLiteral(u"有所改善"));
    current.longTurnRate = 4.3;
    EXPECT_EQ(
        ProgressAnalyzer::issueStatus(IssueType::concision, current, { seen, seen }), QStringLiteral(u"第 3 次出现"));

    // The baseline is the newest three comparable snapshots, whether or not they held the type.
    const ProgressSnapshot highOld = withMetric(ProgressMetricKind::longTurnRate, 9.0, concision);
    current.longTurnRate = 4.25;
    // The newest three comparable entries are unseen, unseen and seen, all at 5.0. highOld's 9.0
    // is outside the baseline but still counts as an occurrence. So 4.25 improves, while 4.5, a
    // 0.1 relative fall, reports the third occurrence.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::concision, current, { unseen, unseen, seen, highOld }),
        QStringLiteral(u"有所改善"));
    current.longTurnRate = 4.5;
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::concision, current, { unseen, unseen, seen, highOld }),
        QStringLiteral(u"第 3 次出现"));

    // The filler minimum still applies: 0.8 to 0.4 passes, 1.0 to 0.7 does not.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::fluencyFillers, withMetric(ProgressMetricKind::fillerRate, 0.4),
                  { withMetric(ProgressMetricKind::fillerRate, 0.8, fillers) }),
        QStringLiteral(u"有所改善"));
    // 1.0 to 0.7 is a 0.3 fall, below the 0.4 absolute filler minimum. A single history entry is
    // enough here, unlike for progressSignals.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::fluencyFillers, withMetric(ProgressMetricKind::fillerRate, 0.7),
                  { withMetric(ProgressMetricKind::fillerRate, 1.0, fillers) }),
        QStringLiteral(u"第 2 次出现"));

    // A type without a metric never improves, however the rates fall.
    const ProgressSnapshot grammar = snapshot({ 9, 9, 9, 9 }, { IssueType::grammar });
    // Every rate drops from 9 to 0, yet grammar has no metric, so it only counts as a second
    // occurrence.
    EXPECT_EQ(ProgressAnalyzer::issueStatus(IssueType::grammar, snapshot({ 0, 0, 0, 0 }), { grammar }),
        QStringLiteral(u"第 2 次出现"));
}
