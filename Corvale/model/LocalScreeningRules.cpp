/*
 * Converts LocalScreeningRules to and from a flat JSON object of nine keys named after the fields.
 * The two weight maps go through the IssueTypeWeights helpers.
 */
#include "Corvale/model/LocalScreeningRules.h"

namespace Corvale {

namespace json = Platform::json;

json::Json LocalScreeningRules::toJson() const
{
    // Key names here and in fromJson must stay identical: fromJson requires each one, so a renamed
    // key makes every previously stored record fail to decode.
    return json::Json {
        { "maximumPreliminaryCandidates", maximumPreliminaryCandidates },
        { "maximumCloudCandidates", maximumCloudCandidates },
        { "timeWindowSeconds", timeWindowSeconds },
        { "fillerSignal", fillerSignal },
        { "hedgeSignal", hedgeSignal },
        { "longSentenceSignal", longSentenceSignal },
        { "clauseSignal", clauseSignal },
        { "importanceByType", issueTypeWeightsToJson(importanceByType) },
        { "accuracyByType", issueTypeWeightsToJson(accuracyByType) },
    };
}

LocalScreeningRules LocalScreeningRules::fromJson(const json::Json& object)
{
    // Integer fields decode as int64 and signals as double. The header defaults are never used
    // here; for example, an object lacking clauseSignal throws rather than taking 1.0.
    return LocalScreeningRules {
        .maximumPreliminaryCandidates = json::require<std::int64_t>(object, "maximumPreliminaryCandidates"),
        .maximumCloudCandidates = json::require<std::int64_t>(object, "maximumCloudCandidates"),
        .timeWindowSeconds = json::require<std::int64_t>(object, "timeWindowSeconds"),
        .fillerSignal = json::require<double>(object, "fillerSignal"),
        .hedgeSignal = json::require<double>(object, "hedgeSignal"),
        .longSentenceSignal = json::require<double>(object, "longSentenceSignal"),
        .clauseSignal = json::require<double>(object, "clauseSignal"),
        .importanceByType = requireIssueTypeWeights(object, "importanceByType"),
        .accuracyByType = requireIssueTypeWeights(object, "accuracyByType"),
    };
}

} // namespace Corvale
