#pragma once

#include "Corvale/model/IssueTypeWeights.h"
#include "Platform/json/Json.h"

#include <cstdint>

namespace Corvale {

// The cloud copy of the feedback weights, which the cloud prompt is built
// from. An aggregate with the defaults 8, empty, empty.
struct CloudScreeningRules {
    // Carried and compared only; the prompt's "up to eight" is fixed text.
    std::int64_t maximumIssues = 8;
    IssueTypeWeights importanceByType {};
    IssueTypeWeights accuracyByType {};

    bool operator==(const CloudScreeningRules&) const = default;

    Platform::json::Json toJson() const;
    // Every key required; fails with Platform::json::DecodingError.
    static CloudScreeningRules fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
