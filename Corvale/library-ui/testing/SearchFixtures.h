#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/library-ui/testing/SavedReviewFixtures.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace Corvale::search_testing {

using Date = Platform::json::Date;

// A moment in UTC on 12 March 2026, `hours` after midnight.
inline Date march12(int hours)
{
    return std::chrono::sys_days(std::chrono::year(2026) / 3 / 12) + std::chrono::hours(hours);
}

// An issue whose every searchable field carries one distinct marker word,
// so that a query can aim at one field: "title<n>", "what<n>", "why<n>",
// "better<n>", "focus<n>", "evidence<n>", "example<n>".
inline CoachingIssue markedIssue(int n, IssueType type = IssueType::clarity)
{
    const QString number = QString::number(n);
    return CoachingIssue(Platform::Uuid::random(), type, QStringLiteral("Title%1 先说结论").arg(number),
        QStringLiteral("what%1 你先讲了背景。").arg(number), QStringLiteral("why%1 听的人会走神。").arg(number),
        QStringLiteral("better%1 We ship on Friday.").arg(number), QStringLiteral("focus%1 先说结论").arg(number),
        QStringLiteral("evidence%1 so basically we maybe ship").arg(number), 70,
        { QStringLiteral("example%1 The answer is yes.").arg(number) });
}

// An issue with the given texts in the searchable fields and nothing else
// that a query would find.
inline CoachingIssue textIssue(QString title, QString whatHappened = QStringLiteral("-"),
    QString betterVersion = QStringLiteral("-"), QStringList examples = { QStringLiteral("-") })
{
    return CoachingIssue(Platform::Uuid::random(), IssueType::grammar, std::move(title), std::move(whatHappened),
        QStringLiteral("-"), std::move(betterVersion), QStringLiteral("-"), QStringLiteral("-"), 50,
        std::move(examples));
}

// A saved review whose workday started at `startedAt`, holding `issues`,
// with the `dismissed` and `starred` id sets and a visible limit of
// `visibleLimit`, reviewed eight hours later.
inline ReviewArchive archive(Date startedAt, std::vector<CoachingIssue> issues, std::set<Platform::Uuid> dismissed = {},
    std::set<Platform::Uuid> starred = {}, std::int64_t visibleLimit = 3)
{
    return library_ui_testing::SavedReview { .workdayStartedAt = startedAt,
        .issues = std::move(issues),
        .dismissed = std::move(dismissed),
        .highlighted = std::move(starred),
        .visibleIssueLimit = visibleLimit,
        .sourceLabel = QStringLiteral("本地模板分析"),
        .screeningLabel = QStringLiteral("规则初筛"),
        .reviewedAt = startedAt + std::chrono::hours(8) }
        .make();
}

} // namespace Corvale::search_testing
