/*
 * Runs the rule prescreen and the final cut. assess turns each speech turn into at most one
 * CandidateMoment: it measures the turn, scores it with the screening rules, redacts it, drops
 * repeated redacted wording and cuts an excerpt. select then splits those candidates by signal
 * level and hands the strong ones, and after them the uncertain ones, to diversify. diversify
 * picks a bounded set: the latest turns first, then a round robin over time windows, then the best
 * of what is left. The file-local helpers hold the scoring curves, the grapheme-safe truncation
 * and overflow-safe time arithmetic.
 */
#include "Corvale/coaching/CandidateSelector.h"

#include "Corvale/coaching/LocalMetrics.h"
#include "Corvale/coaching/RedactionService.h"
#include "Corvale/coaching/TextStructureAnalyzer.h"
#include "Corvale/coaching/TypeFactor.h"
#include "Platform/qt/TextView.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>

namespace Corvale {

namespace {

constexpr int32_t kExcerptCharacters = 360;

// Highest first. NaN goes after every number so the comparison stays a strict
// weak ordering, which std::stable_sort needs.
bool scoresHigher(double a, double b)
{
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a > b;
}

void sortByScore(std::vector<CandidateMoment>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const CandidateMoment& a, const CandidateMoment& b) { return scoresHigher(a.score, b.score); });
}

// Grows by 1/12 per word beyond 4 and is capped at 1.25: 16 words give 12/12 = 1.0, and 19 or more
// words give 1.25.
double lengthTerm(std::int64_t words)
{
    return words > 4 ? std::min(static_cast<double>(words - 4) / 12.0, 1.25) : 0.0;
}

// 0 up to 31 words, then one level per 8 words from 32, at most 3.
std::int64_t longSentenceLevel(std::int64_t longestSentenceWords)
{
    // For example, 40 words give an excess of 16 and level 2; 31 words give 7 and level 0; 56 or
    // more words reach the cap of 3.
    const std::int64_t excess = longestSentenceWords - 24;
    return excess >= 1 ? std::min<std::int64_t>(excess / 8, 3) : 0;
}

std::int64_t clauseLevel(std::int64_t clauseMarkers)
{
    // Zero or one marker gives 0, three markers give 2, five or more give 3.
    return std::clamp<std::int64_t>(clauseMarkers - 1, 0, 3);
}

double paceLevel(double wordsPerMinute)
{
    // For example, 230 wpm gives 45/45 = 1.0; 275 wpm and anything faster give the cap of 2.0.
    return wordsPerMinute > 185.0 ? std::min((wordsPerMinute - 185.0) / 45.0, 2.0) : 0.0;
}

// The length term carries no weight; every other signal is scaled by the
// feedback on the issue type it points at. Added left to right.
double score(const SpeechMetrics& metrics, const TextStructureSignals& structure, const LocalScreeningRules& rules)
{
    const auto factor = [&](IssueType type) { return TypeFactor::of(rules, type); };
    // Pace is the one term with no rules signal in front of it; it is only scaled by its type
    // factor. For example, with factors of 1, 16 words give 1.0 and 2 fillers at a fillerSignal of
    // 0.5 add 1.0, for 2.0, which counts as uncertain.
    return lengthTerm(metrics.wordCount)
        + (rules.fillerSignal * static_cast<double>(metrics.fillerCount)) * factor(IssueType::fluencyFillers)
        + (rules.hedgeSignal * static_cast<double>(metrics.hedgeCount)) * factor(IssueType::confidenceHedging)
        + (static_cast<double>(longSentenceLevel(structure.longestSentenceWords)) * rules.longSentenceSignal)
        * factor(IssueType::concision)
        + (rules.clauseSignal * static_cast<double>(clauseLevel(structure.clauseMarkerCount)))
        * factor(IssueType::answerStructure)
        + paceLevel(metrics.wordsPerMinute) * factor(IssueType::pacePauses);
}

// One grapheme iterator per thread, made on first use.
icu::BreakIterator* characterIterator()
{
    // The iterator is per thread because setText gives it state. If creation fails it stays null,
    // and prefixLength falls back to counting code points.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// The UTF-16 length of the first `limit` user-perceived characters, or none
// when the text has no more than `limit` of them.
std::optional<qsizetype> prefixLength(const QString& text, int32_t limit)
{
    // Every user-perceived character takes at least one UTF-16 unit, so a text of at most `limit`
    // units cannot hold more than `limit` characters and needs no cut.
    if (text.size() <= limit) {
        return std::nullopt;
    }
    icu::BreakIterator* characters = characterIterator();
    if (characters == nullptr) {
        // Without break rules, code points are the nearest safe unit.
        qsizetype index = 0;
        for (int32_t count = 0; count < limit && index < text.size(); ++count) {
            // A surrogate pair counts as one code point. A high surrogate as the last unit counts
            // alone.
            index += (text[index].isHighSurrogate() && index + 1 < text.size()) ? 2 : 1;
        }
        return index < text.size() ? std::optional<qsizetype>(index) : std::nullopt;
    }
    const auto units = Platform::qt::u16(text);
    // A read-only alias over `units`, made without copying, so it is valid only while `units` is
    // alive.
    const icu::UnicodeString alias(false, units.data(), static_cast<int32_t>(units.size()));
    characters->setText(alias);
    int32_t end = characters->first();
    // After the loop, `end` is the boundary after `limit` characters, or DONE when the text ran
    // out first.
    for (int32_t count = 0; count < limit && end != icu::BreakIterator::DONE; ++count) {
        end = characters->next();
    }
    // Detaches the iterator from the alias before `units` goes out of scope, because the
    // thread-local iterator outlives this call.
    characters->setText(icu::UnicodeString());
    // A boundary at the very end means the text has exactly `limit` characters, so nothing is cut.
    if (end == icu::BreakIterator::DONE || end >= text.size()) {
        return std::nullopt;
    }
    return end;
}

QString excerpt(const QString& redacted)
{
    const std::optional<qsizetype> cut = prefixLength(redacted, kExcerptCharacters);
    // A 400-character text keeps its first 360 characters plus one ellipsis character; a
    // 360-character text is returned unchanged.
    return cut ? redacted.left(*cut) + QChar(0x2026) : redacted;
}

// Exact for any two dates less than 292 years apart (the nanosecond tick
// count fits); farther apart the difference is taken in doubles instead of
// overflowing.
double secondsBetween(const Platform::json::Date& start, const Platform::json::Date& date)
{
    std::int64_t ticks = 0;
    // The builtin reports overflow rather than wrapping, so the exact integer path is taken only
    // when the tick difference fits.
    if (__builtin_sub_overflow(date.time_since_epoch().count(), start.time_since_epoch().count(), &ticks)) {
        return std::chrono::duration<double>(date.time_since_epoch()).count()
            - std::chrono::duration<double>(start.time_since_epoch()).count();
    }
    return std::chrono::duration<double>(Platform::json::Date::duration(ticks)).count();
}

// Whole windows from `start`, never negative and never outside the integer
// range whatever the dates are.
std::int64_t windowIndex(double secondsFromStart, double windowSeconds)
{
    // For example, 3,900 seconds with 1,800-second windows give trunc(2.17) = 2.
    const double windows = std::trunc(secondsFromStart / windowSeconds);
    // The negated test also sends NaN to window 0, because every comparison with NaN is false.
    if (!(windows > 0)) {
        return 0;
    }
    // Kept just below the int64 maximum so that the conversion, infinity included, is always
    // defined.
    constexpr double limit = 9.2e18;
    return windows >= limit ? static_cast<std::int64_t>(limit) : static_cast<std::int64_t>(windows);
}

// The candidates of one signal level, in input order.
std::vector<CandidateMoment> atLevel(
    const std::vector<CandidateMoment>& candidates, CandidateSelector::SignalLevel level)
{
    std::vector<CandidateMoment> chosen;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(chosen),
        [&](const CandidateMoment& candidate) { return CandidateSelector::signalLevel(candidate) == level; });
    // `chosen` keeps the input order, which diversify relies on as its stable tie-break.
    return chosen;
}

} // namespace

CandidateSelector::SignalLevel CandidateSelector::signalLevel(double score)
{
    // A NaN score fails both comparisons and lands in `clear`.
    if (score >= strongThreshold) {
        return SignalLevel::strong;
    }
    return score >= uncertainThreshold ? SignalLevel::uncertain : SignalLevel::clear;
}

CandidateSelector::SignalLevel CandidateSelector::signalLevel(const CandidateMoment& candidate)
{
    return signalLevel(candidate.score);
}

std::vector<CandidateMoment> CandidateSelector::assess(
    const std::vector<SpeechTurn>& turns, const LocalScreeningRules& rules)
{
    std::set<QString> seenKeys;
    std::vector<CandidateMoment> candidates;
    for (const SpeechTurn& turn : turns) {
        const SpeechMetrics metrics = LocalMetrics::analyze(turn);
        const TextStructureSignals structure = TextStructureAnalyzer::analyze(turn.text);
        const std::optional<QString> redacted = RedactionService::redact(turn.text);
        // The dedup key is recorded only for turns that redaction accepts. The first turn with a
        // given lower-cased, trimmed redacted text wins, and later ones are skipped.
        if (!redacted || !seenKeys.insert(redacted->toLower().trimmed()).second) {
            continue;
        }
        // The score comes from the unredacted turn, but only the redacted excerpt is stored as
        // text.
        candidates.push_back(
            CandidateMoment { turn.id, turn, metrics, score(metrics, structure, rules), excerpt(*redacted) });
    }
    return candidates;
}

std::vector<CandidateMoment> CandidateSelector::select(
    const std::vector<CandidateMoment>& candidates, std::int64_t maximum, const LocalScreeningRules& rules)
{
    if (maximum <= 0) {
        return {};
    }
    // Strong candidates get the whole quota first. For example, with a maximum of 40 and 25 strong
    // candidates, 15 places go to uncertain ones.
    std::vector<CandidateMoment> result = diversify(atLevel(candidates, SignalLevel::strong), maximum, rules);
    if (static_cast<std::int64_t>(result.size()) < maximum) {
        const std::vector<CandidateMoment> uncertain = diversify(
            atLevel(candidates, SignalLevel::uncertain), maximum - static_cast<std::int64_t>(result.size()), rules);
        result.insert(result.end(), uncertain.begin(), uncertain.end());
        // Each diversified list is already sorted, and this sort keeps the joined list highest
        // first as well.
        sortByScore(result);
    }
    return result;
}

std::vector<CandidateMoment> CandidateSelector::select(
    const std::vector<SpeechTurn>& turns, const LocalScreeningRules& rules, std::int64_t maximum)
{
    return select(assess(turns, rules), maximum, rules);
}

std::vector<CandidateMoment> CandidateSelector::diversify(
    const std::vector<CandidateMoment>& candidates, std::int64_t maximum, const LocalScreeningRules& rules)
{
    if (maximum < 1) {
        return {};
    }
    // When everything fits, no spreading is needed and the candidates are only ordered.
    if (static_cast<std::int64_t>(candidates.size()) <= maximum) {
        std::vector<CandidateMoment> all = candidates;
        sortByScore(all);
        return all;
    }
    // From here `maximum` is below the candidate count, so it fits any size arithmetic.
    const auto m = static_cast<std::size_t>(maximum);
    // With a window of, say, 1,800 seconds, a turn 65 minutes after the earliest one falls in
    // window 2.
    const double windowSeconds = std::max(static_cast<double>(rules.timeWindowSeconds), 60.0);

    // The candidates here cannot be empty, since there are more of them than `maximum`, which is
    // at least 1, so dereferencing min_element is defined.
    const Platform::json::Date start = std::min_element(
        candidates.begin(), candidates.end(), [](const CandidateMoment& a, const CandidateMoment& b) {
            return a.turn.startedAt < b.turn.startedAt;
        })->turn.startedAt;
    // Latest window first; inside a window, best score first.
    std::map<std::int64_t, std::vector<std::size_t>, std::greater<>> windows;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        windows[windowIndex(secondsBetween(start, candidates[index].turn.startedAt), windowSeconds)].push_back(index);
    }
    const auto byScore
        = [&](std::size_t a, std::size_t b) { return scoresHigher(candidates[a].score, candidates[b].score); };
    for (auto& [window, group] : windows) {
        std::stable_sort(group.begin(), group.end(), byScore);
    }

    // For example, m = 40 gives 30, m = 2 gives 1, and m = 1 gives 0, raised to 1.
    const std::size_t target = std::max<std::size_t>(3 * m / 4, 1);
    std::vector<std::size_t> selection;
    std::set<Platform::Uuid> selectedIDs;

    // The latest speech always gets in.
    std::vector<std::size_t> byRecency(candidates.size());
    std::iota(byRecency.begin(), byRecency.end(), std::size_t { 0 });
    std::stable_sort(byRecency.begin(), byRecency.end(),
        [&](std::size_t a, std::size_t b) { return candidates[a].turn.startedAt > candidates[b].turn.startedAt; });
    // m < 10 gives 1 recent pick, m = 25 gives 2, and m of 40 or more gives the cap of 4. This is
    // at most m, and m is below the candidate count, so byRecency has enough entries.
    const std::size_t recentCount = m < 10 ? 1 : std::min<std::size_t>(m / 10, 4);
    for (std::size_t i = 0; i < recentCount; ++i) {
        selection.push_back(byRecency[i]);
        selectedIDs.insert(candidates[byRecency[i]].id);
    }

    // One pick per window per pass, so no single busy hour takes every place.
    for (std::size_t rank = 0; selection.size() < target; ++rank) {
        bool added = false;
        for (const auto& [window, group] : windows) {
            if (group.size() <= rank) {
                continue;
            }
            const std::size_t index = group[rank];
            // A candidate whose id is already selected, for example one taken as recent, is
            // skipped and does not count as an addition.
            if (selectedIDs.insert(candidates[index].id).second) {
                selection.push_back(index);
                added = true;
            }
            if (selection.size() >= target) {
                break;
            }
        }
        // A pass in which every offered candidate was missing or already taken ends the round
        // robin, and the fill below tops up.
        if (!added) {
            break;
        }
    }

    // This excludes by id, so a candidate that shares an id with a chosen one is left out too.
    std::vector<std::size_t> rest;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (!selectedIDs.contains(candidates[index].id)) {
            rest.push_back(index);
        }
    }
    std::stable_sort(rest.begin(), rest.end(), byScore);
    // Stops at m, so the result never exceeds `maximum`.
    for (std::size_t i = 0; i < rest.size() && selection.size() < m; ++i) {
        selection.push_back(rest[i]);
    }

    std::vector<CandidateMoment> result;
    result.reserve(selection.size());
    for (const std::size_t index : selection) {
        result.push_back(candidates[index]);
    }
    sortByScore(result);
    return result;
}

} // namespace Corvale
