/*
 * Turns one review's turns and issues into a snapshot of rates, then compares that snapshot with
 * earlier ones. snapshot adds up words, fillers, hedges, long turns and strong candidates into
 * rates per 100 words and per 10 turns. progressSignals and issueStatus both keep only the
 * comparable snapshots of a newest-first history, average a metric over the newest few as a
 * baseline, and let improved decide whether the current value fell far enough. From this,
 * progressSignals builds Chinese titles and sentences, and issueStatus counts earlier appearances
 * of an issue type.
 */
#include "Corvale/coaching/ProgressAnalyzer.h"

#include "Corvale/coaching/CandidateSelector.h"
#include "Corvale/coaching/LocalMetrics.h"
#include "Platform/qt/TextView.h"
#include "Platform/text/NumberFormatting.h"

#include <algorithm>
#include <cmath>

namespace Corvale {

namespace {

// Newest three comparable snapshots form the baseline of a comparison.
constexpr std::size_t baselineLength = 3;
// Relative fall needed for an ordinary metric; the lower focus threshold lets a chosen focus show
// improvement sooner.
constexpr double relativeThreshold = 0.25;
constexpr double focusRelativeThreshold = 0.15;
// A turn of this many words or more counts as long.
constexpr int longTurnWords = 30;

std::vector<ProgressSnapshot> comparable(const std::vector<ProgressSnapshot>& history)
{
    // Input order is kept, so a newest-first history stays newest first for baseline.
    std::vector<ProgressSnapshot> kept;
    std::copy_if(history.begin(), history.end(), std::back_inserter(kept),
        [](const ProgressSnapshot& snapshot) { return snapshot.isComparable(); });
    return kept;
}

// Mean of the metric over the first `baselineLength` snapshots; 0 for none.
double baseline(const std::vector<ProgressSnapshot>& snapshots, ProgressMetricKind metric)
{
    // Only the leading entries count, which in a newest-first list are the most recent reviews.
    const std::size_t count = std::min(snapshots.size(), baselineLength);
    if (count == 0) {
        return 0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += snapshots[i].value(metric);
    }
    return sum / static_cast<double>(count);
}

// True when the fall from `base` to `current` is large enough, both
// relatively and absolutely. Inclusive on both thresholds; a NaN never passes.
bool improved(ProgressMetricKind metric, double base, double current, double threshold)
{
    // Written as a negation so a zero, negative or NaN base fails, which also keeps the division
    // below from dividing by zero.
    if (!(base > 0)) {
        return false;
    }
    const double reduction = base - current;
    // Example: base 4.0, current 3.0 and threshold 0.25 give a reduction of 1.0 and a relative
    // fall of 0.25, which passes if the metric's minimum reduction is at most 1.0.
    return reduction / base >= threshold && reduction >= metric.minimumReduction();
}

} // namespace

ProgressSnapshot ProgressAnalyzer::snapshot(
    const std::vector<SpeechTurn>& turns, const std::vector<CoachingIssue>& issues, const LocalScreeningRules& rules)
{
    ProgressSnapshot result;
    result.turnCount = static_cast<std::int64_t>(turns.size());
    std::int64_t fillers = 0;
    std::int64_t hedges = 0;
    std::int64_t longTurns = 0;
    for (const SpeechTurn& turn : turns) {
        const SpeechMetrics metrics = LocalMetrics::analyze(turn);
        result.wordCount += metrics.wordCount;
        fillers += metrics.fillerCount;
        hedges += metrics.hedgeCount;
        // The long-turn test uses the turn's own word count, not the one from LocalMetrics.
        if (turn.wordCount() >= longTurnWords) {
            ++longTurns;
        }
    }
    const std::vector<CandidateMoment> candidates = CandidateSelector::assess(turns, rules);
    const auto practiceMoments
        = std::count_if(candidates.begin(), candidates.end(), [](const CandidateMoment& candidate) {
              return CandidateSelector::signalLevel(candidate) == CandidateSelector::SignalLevel::strong;
          });
    // Each issue type is listed once, in allCases order, however many issues share it.
    for (const IssueType type : IssueType::allCases()) {
        if (std::any_of(issues.begin(), issues.end(), [&](const CoachingIssue& issue) { return issue.type == type; })) {
            result.issueTypes.push_back(type);
        }
    }
    // An empty review keeps the default rates. Example: 8 fillers in 200 words give a fillerRate
    // of 4.0 per 100 words.
    if (result.wordCount >= 1) {
        const auto words = static_cast<double>(result.wordCount);
        result.fillerRate = static_cast<double>(fillers) / words * 100;
        result.hedgeRate = static_cast<double>(hedges) / words * 100;
    }
    if (result.turnCount > 0) {
        const auto count = static_cast<double>(result.turnCount);
        // Per 10 turns: 3 long turns out of 12 give 2.5.
        result.longTurnRate = static_cast<double>(longTurns) / count * 10;
        result.practiceSignalRate = static_cast<double>(practiceMoments) / count * 10;
    }
    return result;
}

std::vector<ProgressSignal> ProgressAnalyzer::progressSignals(const ProgressSnapshot& current,
    const std::vector<ProgressSnapshot>& history, std::optional<IssueType> checkedFocus)
{
    if (!current.isComparable()) {
        return {};
    }
    std::vector<ProgressSnapshot> recent = comparable(history);
    if (recent.size() > baselineLength) {
        recent.resize(baselineLength);
    }
    // Fewer than two comparable earlier reviews give no signals at all.
    if (recent.size() < 2) {
        return {};
    }
    const std::optional<ProgressMetricKind> focus = checkedFocus ? metric(*checkedFocus) : std::nullopt;

    struct Candidate {
        ProgressSignal signal;
        double improvement;
    };
    std::vector<Candidate> collected;
    for (const ProgressMetricKind kind : ProgressMetricKind::allCases()) {
        // False when there is no focus or when the focus type has no metric.
        const bool isFocus = focus == kind;
        const double base = baseline(recent, kind);
        const double value = current.value(kind);
        if (!improved(kind, base, value, isFocus ? focusRelativeThreshold : relativeThreshold)) {
            continue;
        }
        const double relative = (base - value) / base;
        const QString title = isFocus ? QStringLiteral(u"上次重点有所改善") : kind.title();
        const QString opening = isFocus ? QStringLiteral(u"你上次选择的重点“") + kind.shortName() + QStringLiteral(u"”")
                                        : kind.detailOpening();
        // Each signal gets a fresh random id; the percentage is rounded, so a relative fall of
        // 0.333 becomes 33.
        collected.push_back({ ProgressSignal { Platform::Uuid::random(), kind, title,
                                  opening + comparison(kind, base, value) + QStringLiteral(u"。"),
                                  static_cast<std::int64_t>(std::llround(relative * 100)) },
            relative });
    }
    // stable_sort keeps allCases order among equal improvements before the first two are taken.
    std::stable_sort(collected.begin(), collected.end(),
        [](const Candidate& a, const Candidate& b) { return a.improvement > b.improvement; });

    std::vector<ProgressSignal> result;
    for (std::size_t i = 0; i < collected.size() && i < 2; ++i) {
        result.push_back(std::move(collected[i].signal));
    }
    return result;
}

std::optional<ProgressMetricKind> ProgressAnalyzer::metric(IssueType type)
{
    switch (type) {
    case IssueType::answerStructure:
    case IssueType::clarity:
    case IssueType::concision:
        return ProgressMetricKind::longTurnRate;
    case IssueType::directness:
    case IssueType::confidenceHedging:
        return ProgressMetricKind::hedgeRate;
    case IssueType::fluencyFillers:
        return ProgressMetricKind::fillerRate;
    case IssueType::toneDiplomacy:
    case IssueType::grammar:
    case IssueType::wordChoice:
    case IssueType::pacePauses:
        return std::nullopt;
    }
    return std::nullopt;
}

QString ProgressAnalyzer::issueStatus(
    IssueType type, const std::optional<ProgressSnapshot>& current, const std::vector<ProgressSnapshot>& history)
{
    const std::vector<ProgressSnapshot> kept = comparable(history);
    // Counts earlier comparable reviews that contain the type; the last label adds one for the
    // current review.
    const auto occurrences = std::count_if(kept.begin(), kept.end(), [&](const ProgressSnapshot& snapshot) {
        return std::find(snapshot.issueTypes.begin(), snapshot.issueTypes.end(), type) != snapshot.issueTypes.end();
    });
    if (occurrences == 0) {
        return QStringLiteral(u"首次出现");
    }
    const std::optional<ProgressMetricKind> kind = metric(type);
    // Only a type with a metric and a current snapshot can show improvement, always judged with
    // the smaller focus threshold, and one earlier snapshot is enough as a baseline here.
    if (current && kind && improved(*kind, baseline(kept, *kind), current->value(*kind), focusRelativeThreshold)) {
        return QStringLiteral(u"有所改善");
    }
    return QStringLiteral(u"第 ") + QString::number(occurrences + 1) + QStringLiteral(u" 次出现");
}

QString ProgressAnalyzer::formatted(double value)
{
    return Platform::qt::fromU16(Platform::text::formattedNumber(value, 1));
}

QString ProgressAnalyzer::comparison(ProgressMetricKind metric, double baseline, double current)
{
    return QStringLiteral(u"从近期的 ") + formatted(baseline) + metric.unitWord() + QStringLiteral(u"降到 ")
        + formatted(current) + metric.unitWord();
}

} // namespace Corvale
