/*
 * Builds fixed values for review-archive tests: uuids parsed from text, dates given as second
 * offsets, a filled-in coaching issue, and a local archive. The archive has a fixed session id and
 * labels and empty id sets, so each test varies only what it checks.
 */
#pragma once

#include "Corvale/model/ReviewArchive.h"

#include <QString>

#include <set>
#include <utility>
#include <vector>

namespace Corvale::testing_support {

inline Platform::Uuid uuid(const char* text)
{
    // The parsed result is dereferenced without a check, so `text` must be a valid uuid string.
    return *Platform::Uuid::fromString(text);
}

// A date `seconds` after 2001-01-01T00:00:00Z.
inline Platform::json::Date referenceDate(double seconds)
{
    return Platform::json::decodeDate(seconds);
}

inline CoachingIssue issue(
    const Platform::Uuid& id, const QString& title = "Answer first", IssueType type = IssueType::answerStructure)
{
    return CoachingIssue(id, type, title, "You opened with background.", "Listeners lose the point.",
        "The short answer is yes.", "Lead with the answer.", "so basically what happened was", 80,
        { "Yes, we can ship on Friday." });
}

// A local review with the given issues, sets empty.
inline ReviewArchive archive(const Platform::Uuid& id, Platform::json::Date reviewedAt,
    Platform::json::Date workdayStartedAt, std::vector<CoachingIssue> issues = {})
{
    // candidateCount 12 and policyRevision 2 are fixed, and the visible-issue limit takes its
    // default of 3.
    return ReviewArchive(id, uuid("6F1C2A3B-4D5E-4F60-8172-839405A6B7C8"), workdayStartedAt, reviewedAt,
        QStringLiteral("本地模板分析"), QStringLiteral("规则初筛"), 12, 2, std::move(issues), {}, {});
}

} // namespace Corvale::testing_support
