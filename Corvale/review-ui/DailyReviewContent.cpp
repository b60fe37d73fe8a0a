/*
 * Builds the review result page's content from a ReviewLibrary in two steps: read() copies what
 * the page needs out of the library into a Source, and make() turns that Source into the title,
 * summary, progress panel fields, practice cards and next-focus fields. make() never touches the
 * library, so it can be driven by a hand-built Source. of() simply chains the two.
 */
#include "Corvale/review-ui/DailyReviewContent.h"

#include "Corvale/coordinator/ReviewLibrary.h"

namespace Corvale {

DailyReviewContent::Source DailyReviewContent::read(const ReviewLibrary& library, int candidateCount)
{
    // The progressLabel lambda captures the library's address, not a copy, so the library must
    // outlive any Source whose label is still called.
    return Source {
        .dailyReview = library.dailyReview(),
        .reviewSourceLabel = library.reviewSourceLabel(),
        .reviewScreeningLabel = library.reviewScreeningLabel(),
        .reviewCandidateCount = candidateCount,
        .reviewNotice = library.reviewNotice(),
        .currentProgressSignals = library.currentProgressSignals(),
        .comparableReviewCount = library.comparableReviewCount(),
        .currentReviewArchive = library.currentReviewArchive(),
        .currentReviewArchiveID = library.currentReviewArchiveID(),
        .availableNextFocusTypes = library.availableNextFocusTypes(),
        .nextFocusType = library.nextFocusType(),
        .progressLabel = [library = &library](const CoachingIssue& issue) { return library->progressLabel(issue); },
    };
}

DailyReviewContent DailyReviewContent::make(const Source& source)
{
    DailyReviewContent content;
    // The notice is copied before the empty check, so the empty state and the full page both carry
    // it.
    content.notice = source.reviewNotice;
    // An empty review selects the empty state: isEmpty stays true, cards stay empty, and summary,
    // progressPanel and nextFocus stay unset.
    if (source.dailyReview.empty()) {
        content.title = QString::fromUtf8("本次没有足够的内容生成建议");
        content.explanation
            = QString::fromUtf8("筛选后的内容不足以支持具体建议。可以继续实时转写，积累更多内容后再次分析。");
        return content;
    }
    content.isEmpty = false;
    content.title = QString::fromUtf8("本次复盘");
    // The issue count is the number of visible issues; for example 12 candidates and 3 issues give
    // a line with 12 and then 3.
    content.summary = summaryLine(source.reviewSourceLabel, source.reviewScreeningLabel, source.reviewCandidateCount,
        static_cast<std::int64_t>(source.dailyReview.size()));
    content.progressPanel = ProgressPanel {
        .signals = source.currentProgressSignals,
        .comparableReviewCount = source.comparableReviewCount,
        .currentIsComparable = currentIsComparable(source.currentReviewArchive),
    };
    content.cards.reserve(source.dailyReview.size());
    for (const CoachingIssue& issue : source.dailyReview) {
        // Every card shares the current archive ID and allows replacement; a Source without a
        // progressLabel callback, such as a default-built one, yields cards without a label.
        content.cards.push_back(Card {
            .issue = issue,
            .archiveID = source.currentReviewArchiveID,
            .allowsReplacement = true,
            .progressLabel = source.progressLabel ? std::optional(source.progressLabel(issue)) : std::nullopt,
        });
    }
    // The picker needs at least one option; the selection is passed on as it is, even if unset or
    // not among the options.
    if (!source.availableNextFocusTypes.empty()) {
        content.nextFocus = NextFocus { .options = source.availableNextFocusTypes, .selected = source.nextFocusType };
    }
    return content;
}

QString DailyReviewContent::summaryLine(
    const QString& sourceLabel, const QString& screeningLabel, std::int64_t candidateCount, std::int64_t issueCount)
{
    return sourceLabel + QString::fromUtf8(" · ") + screeningLabel + QString::fromUtf8(" · 已分析 ")
        + QString::number(candidateCount) + QString::fromUtf8(" 段重点内容 · ") + QString::number(issueCount)
        + QString::fromUtf8(" 项建议");
}

bool DailyReviewContent::currentIsComparable(const std::optional<ReviewArchive>& currentReviewArchive)
{
    return currentReviewArchive && currentReviewArchive->progressSnapshot()
        && currentReviewArchive->progressSnapshot()->isComparable();
}

QString DailyReviewContent::backTitle()
{
    return QString::fromUtf8("返回实时转写");
}

} // namespace Corvale
