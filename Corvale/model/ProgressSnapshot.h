#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressMetricKind.h"
#include "Platform/json/Json.h"

#include <cstdint>
#include <vector>

namespace Corvale {

// The numeric summary of one review's speech, kept with the archived review
// so later reviews can be compared with it. Rates are stored unrounded.
struct ProgressSnapshot {
    std::int64_t turnCount = 0;
    std::int64_t wordCount = 0;
    // Filler words per 100 words.
    double fillerRate = 0;
    // Hedges per 100 words.
    double hedgeRate = 0;
    // Turns of 30 or more words per 10 turns.
    double longTurnRate = 0;
    // Strong practice moments per 10 turns.
    double practiceSignalRate = 0;
    // Distinct types of the review's issues, in IssueType declaration order.
    std::vector<IssueType> issueTypes;

    bool operator==(const ProgressSnapshot&) const = default;

    // Enough speech to compare: at least 5 turns and 40 words.
    bool isComparable() const { return turnCount >= 5 && wordCount >= 40; }

    double value(ProgressMetricKind metric) const;

    // Exactly the seven field names as keys; issue types as raw strings.
    Platform::json::Json toJson() const;
    // Every key required; fails with Platform::json::DecodingError.
    static ProgressSnapshot fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
