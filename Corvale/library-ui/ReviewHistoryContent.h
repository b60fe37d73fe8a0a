#pragma once

#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

class ReviewLibrary;

// What the history page shows: the title, the notice, the storage note, and
// one row per saved review in the history's order (newest first), or the
// empty-state text when nothing is saved. Dates are written in ICU's default
// locale.
struct ReviewHistoryContent {
    // One clickable row; a click opens `archiveID`.
    struct Row {
        Platform::Uuid archiveID;
        // When the workday began: abbreviated date and short time.
        QString date {};
        // "<source> · <visible issues> 项建议 · <starred ids> 项收藏".
        QString detail {};
        bool operator==(const Row&) const = default;
    };

    QString title = QStringLiteral("历史复盘");
    std::optional<QString> notice {};
    QString storageNote = QStringLiteral("复盘卡片加密保存在这台电脑，直到你在设置中删除。原始转写仍按 7 天规则清理。");
    // Only while the history is empty: that nothing is saved, or why the
    // saved reviews cannot be read now.
    std::optional<QString> emptyText {};
    std::vector<Row> rows {};
    // The symbol at the end of every row.
    QString rowSymbol = QStringLiteral("chevron.right");

    bool operator==(const ReviewHistoryContent&) const = default;

    // `timeZoneID` is an IANA id; none means ICU's default zone.
    static ReviewHistoryContent make(const std::vector<ReviewArchive>& history, const std::optional<QString>& notice,
        const std::optional<std::string>& timeZoneID, const std::optional<QString>& unavailableReason = std::nullopt);
    static ReviewHistoryContent of(const ReviewLibrary& library, const std::optional<std::string>& timeZoneID);

    static Row row(const ReviewArchive& archive, const std::optional<std::string>& timeZoneID);
    // Counts the visible issues, not all of them, and every starred id,
    // that of a dismissed issue included; plain decimal.
    static QString rowDetail(const ReviewArchive& archive);
    // Also the date line of the favourites and search cards, so that a
    // review's date reads the same on every library page.
    static QString rowDate(
        std::chrono::system_clock::time_point workdayStartedAt, const std::optional<std::string>& timeZoneID);
};

} // namespace Corvale
