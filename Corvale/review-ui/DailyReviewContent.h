#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/review-ui/NextFocusPanelFields.h"
#include "Corvale/review-ui/ReviewProgressPanelFields.h"
#include "Platform/Uuid.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Corvale {

class ReviewLibrary;

// What the review result page shows of the library's current review:
// with visible issues the header, the summary line, the notice and the
// list (progress panel, one practice card per issue, the next-focus picker
// when there is a choice); without any, the empty state with its notice.
struct DailyReviewContent {
    // The values the page reads of the library and the run.
    struct Source {
        std::vector<CoachingIssue> dailyReview {};
        QString reviewSourceLabel {};
        QString reviewScreeningLabel {};
        std::int64_t reviewCandidateCount = 0;
        std::optional<QString> reviewNotice {};
        std::vector<ProgressSignal> currentProgressSignals {};
        std::int64_t comparableReviewCount = 0;
        std::optional<ReviewArchive> currentReviewArchive {};
        std::optional<Platform::Uuid> currentReviewArchiveID {};
        std::vector<IssueType> availableNextFocusTypes {};
        std::optional<IssueType> nextFocusType {};
        // The library's label of an issue's history.
        std::function<QString(const CoachingIssue&)> progressLabel {};
    };

    // The arguments of one practice card, in list order.
    struct Card {
        CoachingIssue issue;
        std::optional<Platform::Uuid> archiveID;
        bool allowsReplacement = true;
        std::optional<QString> progressLabel;
        bool operator==(const Card&) const = default;
    };

    using ProgressPanel = ReviewProgressPanelFields;
    using NextFocus = NextFocusPanelFields;

    bool isEmpty = true;
    // "本次复盘", or the empty state's heading.
    QString title {};
    // Only with issues.
    std::optional<QString> summary {};
    // Only in the empty state.
    std::optional<QString> explanation {};
    std::optional<QString> notice {};
    // Only with issues.
    std::optional<ProgressPanel> progressPanel {};
    std::vector<Card> cards {};
    // Only with issues and at least one focus to offer.
    std::optional<NextFocus> nextFocus {};

    bool operator==(const DailyReviewContent&) const = default;

    // `candidateCount`: the candidates the review's run kept.
    static Source read(const ReviewLibrary& library, int candidateCount);
    static DailyReviewContent make(const Source& source);
    static DailyReviewContent of(const ReviewLibrary& library, int candidateCount)
    {
        return make(read(library, candidateCount));
    }

    // "<source> · <screening> · 已分析 <candidates> 段重点内容 · <issues> 项建议",
    // the counts in plain decimal.
    static QString summaryLine(const QString& sourceLabel, const QString& screeningLabel, std::int64_t candidateCount,
        std::int64_t issueCount);
    // The current review's snapshot is comparable; false without a saved
    // current review or without a snapshot.
    static bool currentIsComparable(const std::optional<ReviewArchive>& currentReviewArchive);
    // "返回实时转写", in the result and in the empty state.
    static QString backTitle();
};

} // namespace Corvale
