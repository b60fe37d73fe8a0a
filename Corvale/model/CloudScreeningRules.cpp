/*
 * Converts CloudScreeningRules to and from a three-key JSON object. The two weight maps go through
 * the shared IssueTypeWeights helpers, so encoding and decoding use the same member names, and any
 * missing key throws before the aggregate is built.
 */
#include "Corvale/model/CloudScreeningRules.h"

namespace Corvale {

namespace json = Platform::json;

json::Json CloudScreeningRules::toJson() const
{
    return json::Json {
        { "maximumIssues", maximumIssues },
        { "importanceByType", issueTypeWeightsToJson(importanceByType) },
        { "accuracyByType", issueTypeWeightsToJson(accuracyByType) },
    };
}

CloudScreeningRules CloudScreeningRules::fromJson(const json::Json& object)
{
    return CloudScreeningRules {
        .maximumIssues = json::require<std::int64_t>(object, "maximumIssues"),
        .importanceByType = requireIssueTypeWeights(object, "importanceByType"),
        .accuracyByType = requireIssueTypeWeights(object, "accuracyByType"),
    };
}

} // namespace Corvale
