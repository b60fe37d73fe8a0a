/*
 * Shared builders for the import tests: a production backend environment, valid coaching results
 * and issues, submitted segments, dates in seconds, a filled import context and a progress
 * baseline. The defaults fit together, so the issues in result() pass validation against the
 * segments that context() carries.
 */
#pragma once

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/backend/BackendEnvironment.h"
#include "Corvale/backend/testing/CoachingResultFixture.h"
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Platform/AppInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Corvale::import_testing {

// The URL is a parameter so tests can compare backends, including the same one written with a
// trailing slash.
inline BackendEnvironment production(const std::string& url = "https://api.corvale.com")
{
    return BackendEnvironment::configured(Platform::AppInfo(Platform::AppInfo::Json {
        { BackendEnvironment::backendURLKey, url },
        { BackendEnvironment::backendEnvironmentKey, "production" },
    }));
}

// An issue that passes validation against submittedSegments(); issues differ
// by title, which keeps their ids apart.
inline BackendCoachingResult::Issue issue(const QString& cloudType, const QString& title)
{
    return coaching_result_testing::validIssue(title, cloudType);
}

inline BackendCoachingResult result(
    std::vector<BackendCoachingResult::Issue> issues = { issue("clarity", "Unclear point") })
{
    return coaching_result_testing::validResult(std::move(issues));
}

// S1 always exists with fixed text, and further segments are numbered from 2. So count 3 gives S1,
// S2 and S3, and any count below 2 gives S1 alone.
inline std::vector<BackendSegment> submittedSegments(int count = 2)
{
    std::vector<BackendSegment> segments { { "S1", "Hello \t world, we should align on the goal first." } };
    for (int index = 2; index <= count; ++index) {
        segments.push_back({ "S" + QString::number(index), "Another part number " + QString::number(index) + "." });
    }
    return segments;
}

// Dates are given as seconds and turned into a date by the JSON date decoder, e.g. 800'000'000.25.
inline Platform::json::Date at(double secondsSinceReferenceDate)
{
    return Platform::json::decodeDate(secondsSinceReferenceDate);
}

// Session UUID, start time, policy revision 4 and screening label are fixed, so only account,
// task, segments and limit vary between tests.
inline BackendReviewImportContext context(const QString& accountID = "account-1", const QString& taskID = "task-1",
    std::vector<BackendSegment> submitted = submittedSegments(), std::int64_t visibleIssueLimit = 5)
{
    return BackendReviewImportContext(accountID, taskID,
        *Platform::Uuid::fromString("6F9619FF-8B86-4011-B42D-00C04FC964FF"), at(800'000'000.25), std::move(submitted),
        4, visibleIssueLimit, "本地初筛 · 3 段");
}

// Values follow ProgressSnapshot's field order, with no issue types.
inline ProgressSnapshot baseline()
{
    return { 12, 480, 2.5, 1.25, 3.0, 4.5, {} };
}

using coaching_result_testing::expectInvalidResponse;

} // namespace Corvale::import_testing
