/*
 * Turns one archive of the review library into the saved-review page's content in two steps. read
 * gathers what the page needs from the library, and make builds the fields from that snapshot
 * without touching the library again. A missing archive yields only the notice and the missing
 * text. Otherwise make fills the heading, the summary, the cards or the empty text, the progress
 * panel when a snapshot exists, and exactly one focus element.
 */
#include "Corvale/library-ui/ArchivedReviewContent.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Platform/text/DateTimeFormatting.h"

namespace Corvale {

ArchivedReviewContent::Source ArchivedReviewContent::read(const ReviewLibrary& library, const Platform::Uuid& archiveID)
{
    Source source;
    source.archive = library.archive(archiveID);
    source.reviewNotice = library.reviewNotice();
    source.nextFocusType = library.nextFocusType();
    // The per-archive lookups run only when the archive exists; otherwise they keep their defaults
    // of 0, false and empty.
    if (source.archive) {
        source.comparableReviewCount = library.comparableReviewCount(archiveID);
        source.isLatestReview = library.isLatestReview(archiveID);
        source.nextFocusOptions = library.nextFocusOptions(*source.archive);
    }
    return source;
}

ArchivedReviewContent ArchivedReviewContent::make(const Source& source, const std::optional<std::string>& timeZoneID)
{
    ArchivedReviewContent content;
    content.notice = source.reviewNotice;
    // Returns before isFound is set, so a missing review stays not found with no heading or cards.
    if (!source.archive) {
        content.missingText = QStringLiteral("这份复盘已删除或暂时无法读取。");
        return content;
    }
    const ReviewArchive& archive = *source.archive;
    content.isFound = true;
    content.heading = headingText(archive.workdayStartedAt(), timeZoneID);
    content.summary = summaryLine(archive);
    // The progress panel is built only when the archive carries a snapshot.
    if (const std::optional<ProgressSnapshot>& snapshot = archive.progressSnapshot()) {
        content.progressPanel = ProgressPanel { .signals = archive.progressSignals(),
            .comparableReviewCount = source.comparableReviewCount,
            .currentIsComparable = snapshot->isComparable() };
    }
    content.cards = archive.visibleIssues();
    if (content.cards.empty()) {
        content.emptyText = QStringLiteral("这次复盘没有剩余建议。");
    }
    chooseFocusElement(source, content);
    return content;
}

void ArchivedReviewContent::chooseFocusElement(const Source& source, ArchivedReviewContent& content)
{
    // The picker goes only to the latest review with at least one option; any other review shows
    // the focus stored in its archive, which may be none. Dereferencing archive here relies on
    // make having returned early when it was missing.
    if (source.isLatestReview && !source.nextFocusOptions.empty()) {
        content.nextFocus = NextFocus { .options = source.nextFocusOptions, .selected = source.nextFocusType };
        return;
    }
    content.savedFocus = source.archive->nextFocusType();
}

QString ArchivedReviewContent::headingText(
    std::chrono::system_clock::time_point workdayStartedAt, const std::optional<std::string>& timeZoneID)
{
    return QString::fromStdU16String(Platform::text::fullDateShortTime(workdayStartedAt, std::nullopt, timeZoneID))
        + QStringLiteral(" · 复盘结果");
}

QString ArchivedReviewContent::summaryLine(const ReviewArchive& archive)
{
    // The candidate count is written in plain decimal between the archive's own labels.
    return archive.sourceLabel() + QStringLiteral(" · ") + archive.screeningLabel() + QStringLiteral(" · 已分析 ")
        + QString::number(archive.candidateCount()) + QStringLiteral(" 段重点内容");
}

} // namespace Corvale
