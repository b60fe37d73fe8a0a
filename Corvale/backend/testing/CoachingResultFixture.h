#pragma once

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCoachingResult.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Corvale::coaching_result_testing {

// One issue that passes validation against a first excerpt "S1" reading
// "Hello world, …": its evidence quotes "world". Issues differ by title,
// which keeps their keys (and so their ids) apart.
inline BackendCoachingResult::Issue validIssue(
    const QString& title = "Unclear point", const QString& cloudType = "clarity")
{
    return {
        cloudType,
        title,
        "The main point came last.",
        "Let's align on the goal first.",
        "Listeners lose track.",
        "Lead with the point.",
        { "Let's align on the goal first.", "We should ship it today." },
        72.5,
        { "S1", 0, 6, 11, "world" },
    };
}

inline BackendCoachingResult validResult(std::vector<BackendCoachingResult::Issue> issues = { validIssue() })
{
    return { BackendCoachingResult::schemaV2, std::move(issues) };
}

inline void expectInvalidResponse(const std::function<void()>& call, const std::string& label)
{
    try {
        call();
        ADD_FAILURE() << label << ": accepted";
    } catch (const BackendClientError& error) {
        EXPECT_EQ(error.kind(), BackendClientError::Kind::invalidResponse) << label;
    }
}

} // namespace Corvale::coaching_result_testing
