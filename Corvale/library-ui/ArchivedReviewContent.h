#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/review-ui/NextFocusPanelFields.h"
#include "Corvale/review-ui/ReviewProgressPanelFields.h"
#include "Platform/Uuid.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

class ReviewLibrary;

// What the saved-review page shows for one archive id: the back button and
// the notice, then either the text for a review that is gone, or the
// heading, the summary line, the progress panel (only with a snapshot), the
// practice cards of the visible issues (or the text that none remain) and
// the focus element. Dates are written in ICU's default locale.
struct ArchivedReviewContent {
    // The values the page reads of the library for its archive id.
    struct Source {
        std::optional<ReviewArchive> archive {};
        std::optional<QString> reviewNotice {};
        // Comparable reviews up to and including this one.
        std::int64_t comparableReviewCount = 0;
        bool isLatestReview = false;
        std::vector<IssueType> nextFocusOptions {};
        std::optional<IssueType> nextFocusType {};
    };

    using ProgressPanel = ReviewProgressPanelFields;
    using NextFocus = NextFocusPanelFields;

    QString backTitle = QStringLiteral("返回历史复盘");
    QString backSymbol = QStringLiteral("chevron.left");
    std::optional<QString> notice {};
    // The review is in the history; without it only `missingText` follows
    // the notice.
    bool isFound = false;
    std::optional<QString> missingText {};
    QString heading {};
    QString summary {};
    std::optional<ProgressPanel> progressPanel {};
    // Only while no issue is visible.
    std::optional<QString> emptyText {};
    // One practice card each, in order; every card belongs to the archive,
    // allows replacement and has no progress label.
    std::vector<CoachingIssue> cards {};
    // At most one of the two focus elements: the picker for the newest
    // review with something to choose, else the focus stored with it.
    std::optional<NextFocus> nextFocus {};
    std::optional<IssueType> savedFocus {};

    bool operator==(const ArchivedReviewContent&) const = default;

    static Source read(const ReviewLibrary& library, const Platform::Uuid& archiveID);
    // `timeZoneID` is an IANA id; none means ICU's default zone.
    static ArchivedReviewContent make(const Source& source, const std::optional<std::string>& timeZoneID);
    static ArchivedReviewContent of(
        const ReviewLibrary& library, const Platform::Uuid& archiveID, const std::optional<std::string>& timeZoneID)
    {
        return make(read(library, archiveID), timeZoneID);
    }

    // "<complete date and short time> · 复盘结果".
    static QString headingText(
        std::chrono::system_clock::time_point workdayStartedAt, const std::optional<std::string>& timeZoneID);
    // "<source> · <screening> · 已分析 <candidates> 段重点内容", plain decimal.
    static QString summaryLine(const ReviewArchive& archive);

private:
    static void chooseFocusElement(const Source& source, ArchivedReviewContent& content);
};

} // namespace Corvale
