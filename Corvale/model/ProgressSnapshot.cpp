/*
 * Reads one rate of a speech snapshot by metric kind and converts the whole snapshot to and from a
 * JSON object. The four rates are written unrounded as doubles, and the issue types travel as an
 * array of their raw strings. Each of them is decoded back through IssueType, so one unknown type
 * fails the whole snapshot. Reading requires every key, so a record missing any of the seven fails
 * rather than falling back to zeros.
 */
#include "Corvale/model/ProgressSnapshot.h"

namespace Corvale {

namespace json = Platform::json;

double ProgressSnapshot::value(ProgressMetricKind metric) const
{
    switch (metric) {
    case ProgressMetricKind::fillerRate:
        return fillerRate;
    case ProgressMetricKind::hedgeRate:
        return hedgeRate;
    case ProgressMetricKind::longTurnRate:
        return longTurnRate;
    case ProgressMetricKind::practiceSignalRate:
        return practiceSignalRate;
    }
    // Reached only for a metric value that matches none of the four cases; such a value reads as a
    // rate of 0.
    return 0;
}

json::Json ProgressSnapshot::toJson() const
{
    // Starting from an explicit empty array keeps a snapshot with no issue types written as [],
    // which the array read in fromJson accepts.
    json::Json types = json::Json::array();
    for (const IssueType type : issueTypes) {
        types.push_back(type.toJson());
    }
    return json::Json {
        { "turnCount", turnCount },
        { "wordCount", wordCount },
        { "fillerRate", fillerRate },
        { "hedgeRate", hedgeRate },
        { "longTurnRate", longTurnRate },
        { "practiceSignalRate", practiceSignalRate },
        { "issueTypes", std::move(types) },
    };
}

ProgressSnapshot ProgressSnapshot::fromJson(const json::Json& object)
{
    ProgressSnapshot snapshot;
    snapshot.turnCount = json::require<std::int64_t>(object, "turnCount");
    snapshot.wordCount = json::require<std::int64_t>(object, "wordCount");
    snapshot.fillerRate = json::require<double>(object, "fillerRate");
    snapshot.hedgeRate = json::require<double>(object, "hedgeRate");
    snapshot.longTurnRate = json::require<double>(object, "longTurnRate");
    snapshot.practiceSignalRate = json::require<double>(object, "practiceSignalRate");
    // Each element is first read as a plain string, then wrapped back into Json so
    // IssueType::fromJson can report a bad one under the "issueTypes" key.
    for (const std::string& raw : json::require<std::vector<std::string>>(object, "issueTypes")) {
        snapshot.issueTypes.push_back(IssueType::fromJson(json::Json(raw), "issueTypes"));
    }
    return snapshot;
}

} // namespace Corvale
