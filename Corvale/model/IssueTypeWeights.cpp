/*
 * Reads, writes and looks up per-type weight maps. Each entry name is kept as text, so encoding
 * writes every entry back under its own name, whether or not it is an issue type.
 */
#include "Corvale/model/IssueTypeWeights.h"

namespace Corvale {

namespace json = Platform::json;

std::int64_t weightFor(const IssueTypeWeights& weights, IssueType type)
{
    const auto entry = weights.find(type.rawValue());
    return entry == weights.end() ? 0 : entry->second;
}

json::Json issueTypeWeightsToJson(const IssueTypeWeights& weights)
{
    // Starts as an explicit object so that an empty map encodes as {} rather than null.
    json::Json object = json::Json::object();
    for (const auto& [name, weight] : weights) {
        object[name.toStdString()] = weight;
    }
    return object;
}

IssueTypeWeights requireIssueTypeWeights(const json::Json& parent, const std::string& key)
{
    const json::Json& member = json::requireObject(parent, key);
    IssueTypeWeights weights;
    for (const auto& [name, value] : member.items()) {
        // A null weight is as unusable as a missing one: the record fails.
        if (value.is_null()) {
            throw json::DecodingError(
                json::DecodingError::Kind::valueNotFound, "Null weight at \"" + key + "." + name + "\"");
        }
        // Any non-integer value throws from decode with the path key.name, for example
        // importanceByType.grammar.
        weights[QString::fromStdString(name)] = json::decode<std::int64_t>(value, key + "." + name);
    }
    return weights;
}

} // namespace Corvale
