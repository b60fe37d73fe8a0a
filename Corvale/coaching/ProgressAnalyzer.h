#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/LocalScreeningRules.h"
#include "Corvale/model/ProgressMetricKind.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Corvale/model/SpeechTurn.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// Progress of the user's speech across reviews: the snapshot of one review,
// the signals a new review earns against recent ones, and the recurrence of
// an issue type. Stateless; never fails; safe on any thread.
//
// Histories are lists of earlier snapshots, newest first.
class ProgressAnalyzer {
public:
    ProgressAnalyzer() = delete;

    // Practice signals are the turns `rules` score strong.
    static ProgressSnapshot snapshot(const std::vector<SpeechTurn>& turns, const std::vector<CoachingIssue>& issues,
        const LocalScreeningRules& rules);

    // At most two signals, largest relative improvement first, measured
    // against the mean of the newest three comparable snapshots of `history`
    // (at least two are needed). `checkedFocus` is the next focus the user had
    // chosen before this review; its metric needs a smaller improvement.
    // Numbers are written in the current ICU default locale.
    //
    // Named for the signals it returns rather than `signals`, which Qt
    // reserves as a keyword macro.
    static std::vector<ProgressSignal> progressSignals(const ProgressSnapshot& current,
        const std::vector<ProgressSnapshot>& history, std::optional<IssueType> checkedFocus);

    // The rate that measures an issue type, if any.
    static std::optional<ProgressMetricKind> metric(IssueType type);

    // "首次出现", "有所改善" or "第 N 次出现" for the issue type against the
    // comparable snapshots of `history`.
    static QString issueStatus(
        IssueType type, const std::optional<ProgressSnapshot>& current, const std::vector<ProgressSnapshot>& history);

private:
    // One fraction digit in the current locale.
    static QString formatted(double value);
    // "从近期的 <baseline><unit>降到 <current><unit>".
    static QString comparison(ProgressMetricKind metric, double baseline, double current);
};

} // namespace Corvale
