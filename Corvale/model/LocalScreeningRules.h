#pragma once

#include "Corvale/model/IssueTypeWeights.h"
#include "Platform/json/Json.h"

#include <cstdint>

namespace Corvale {

// The limits and signal weights of the rule prescreen, plus the local copy of
// the feedback weights. An aggregate: `LocalScreeningRules {}` holds every
// default and designated initializers set single fields.
struct LocalScreeningRules {
    // The local limit: how many candidates the rule prescreen may keep.
    std::int64_t maximumPreliminaryCandidates = 80;
    // The candidate limit: how many candidates go on to the final review.
    std::int64_t maximumCloudCandidates = 40;
    // Length of the windows candidate selection spreads its picks over.
    std::int64_t timeWindowSeconds = 900;
    double fillerSignal = 3.0;
    double hedgeSignal = 2.0;
    double longSentenceSignal = 1.0;
    double clauseSignal = 1.0;
    // Moved by user feedback; a missing entry means 0.
    IssueTypeWeights importanceByType {};
    IssueTypeWeights accuracyByType {};

    bool operator==(const LocalScreeningRules&) const = default;

    Platform::json::Json toJson() const;
    // Every key required, nothing filled in from defaults or bounded; unknown
    // keys are ignored. Fails with Platform::json::DecodingError.
    static LocalScreeningRules fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
