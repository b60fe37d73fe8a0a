/*
 * Builds the history page from the saved reviews. of reads the history, notice and unavailable
 * reason from a ReviewLibrary and hands them to make. make keeps the history's order and builds
 * one row per archive through row, rowDate and rowDetail.
 */
#include "Corvale/library-ui/ReviewHistoryContent.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Platform/text/DateTimeFormatting.h"

namespace Corvale {

ReviewHistoryContent ReviewHistoryContent::make(const std::vector<ReviewArchive>& history,
    const std::optional<QString>& notice, const std::optional<std::string>& timeZoneID,
    const std::optional<QString>& unavailableReason)
{
    ReviewHistoryContent content;
    content.notice = notice;
    // The reason, when given, replaces the default empty text. With a non-empty history neither is
    // set, even if a reason is passed.
    if (history.empty()) {
        content.emptyText = unavailableReason.value_or(QStringLiteral("还没有已保存的复盘。"));
    }
    content.rows.reserve(history.size());
    for (const ReviewArchive& archive : history) {
        content.rows.push_back(row(archive, timeZoneID));
    }
    return content;
}

ReviewHistoryContent ReviewHistoryContent::of(
    const ReviewLibrary& library, const std::optional<std::string>& timeZoneID)
{
    return make(library.reviewHistory(), library.reviewNotice(), timeZoneID, library.reviewHistoryUnavailableReason());
}

ReviewHistoryContent::Row ReviewHistoryContent::row(
    const ReviewArchive& archive, const std::optional<std::string>& timeZoneID)
{
    // The row's date comes from the workday's start, not from when the review was saved.
    return Row {
        .archiveID = archive.id(), .date = rowDate(archive.workdayStartedAt(), timeZoneID), .detail = rowDetail(archive)
    };
}

QString ReviewHistoryContent::rowDetail(const ReviewArchive& archive)
{
    // Both sizes are cast to qulonglong so that they match a QString::number overload whatever the
    // platform's size type is.
    return archive.sourceLabel() + QStringLiteral(" · ")
        + QString::number(static_cast<qulonglong>(archive.visibleIssues().size())) + QStringLiteral(" 项建议 · ")
        + QString::number(static_cast<qulonglong>(archive.highlightedIssueIDs().size())) + QStringLiteral(" 项收藏");
}

QString ReviewHistoryContent::rowDate(
    std::chrono::system_clock::time_point workdayStartedAt, const std::optional<std::string>& timeZoneID)
{
    // timeZoneID passes through unchanged, so none keeps the formatter's default zone.
    return QString::fromStdU16String(Platform::text::mediumDateShortTime(workdayStartedAt, std::nullopt, timeZoneID));
}

} // namespace Corvale
