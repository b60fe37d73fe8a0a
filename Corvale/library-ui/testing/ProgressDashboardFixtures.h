/*
 * Test helpers for the library pages. They build UTC moments, progress snapshots with fixed turn
 * and word counts, issues with fixed English texts, and saved reviews. Each issue and review gets
 * new random ids, so tests must hold on to the objects to refer to them. ScopedDefaultLocale lets
 * tests fix the default locale that dates and headings are formatted in.
 */
#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/testing/ScopedLocale.h"
#include "Platform/Uuid.h"

#include <chrono>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Corvale::library_ui_testing {

using Date = std::chrono::system_clock::time_point;

// A moment in UTC: `day` at `hours`:`minutes`:`seconds`.
inline Date utc(std::chrono::year_month_day day, int hours = 0, int minutes = 0, int seconds = 0)
{
    // For example, utc(2026y / December / 12, 16, 37, 42) is 16:37:42 on that day, counted from
    // UTC midnight.
    return std::chrono::sys_days(day) + std::chrono::hours(hours) + std::chrono::minutes(minutes)
        + std::chrono::seconds(seconds);
}

// A comparable snapshot (5 turns, 40 words) with the four rates.
inline ProgressSnapshot snapshot(
    double fillerRate, double hedgeRate = 1, double longTurnRate = 1, double practiceSignalRate = 1)
{
    // The 5 turns and 40 words are the smallest counts the fixtures treat as comparable, so only
    // the rates vary.
    return ProgressSnapshot { .turnCount = 5,
        .wordCount = 40,
        .fillerRate = fillerRate,
        .hedgeRate = hedgeRate,
        .longTurnRate = longTurnRate,
        .practiceSignalRate = practiceSignalRate,
        .issueTypes = {} };
}

inline CoachingIssue issue(IssueType type, double relevanceScore)
{
    // The relevance score is the only input; type and texts are the same for every call.
    return CoachingIssue(Platform::Uuid::random(), type, QStringLiteral("Answer first"),
        QStringLiteral("You opened with background."), QStringLiteral("Listeners lose the point."),
        QStringLiteral("The short answer is yes."), QStringLiteral("Lead with the answer."),
        QStringLiteral("so basically what happened was"), relevanceScore);
}

// A saved review at `reviewedAt` with `progressSnapshot` and `issues`, of
// which those in `dismissed` were dismissed.
inline ReviewArchive review(Date reviewedAt, std::optional<ProgressSnapshot> progressSnapshot,
    std::vector<CoachingIssue> issues = {}, std::set<Platform::Uuid> dismissed = {})
{
    // The workday starts eight hours before reviewedAt. The review has no highlighted issues ({}),
    // 12 candidates and a visible limit of 3.
    return ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(), reviewedAt - std::chrono::hours(8),
        reviewedAt, QStringLiteral("本地模板分析"), QStringLiteral("规则初筛"), 12, 1, std::move(issues),
        std::move(dismissed), {}, 3, std::move(progressSnapshot));
}

using ScopedDefaultLocale = Corvale::testing::ScopedLocale;

} // namespace Corvale::library_ui_testing
