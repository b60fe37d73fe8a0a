#pragma once

#include "Corvale/model/IssueType.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>

namespace Corvale {

// Per-type integer weights keyed by the issue type's raw value. Keyed by text,
// not by IssueType, so an entry whose name is no issue type survives a decode
// and re-encode unchanged (nothing ever looks it up).
using IssueTypeWeights = std::map<QString, std::int64_t>;

// The entry under the type's raw value; a missing entry means 0.
std::int64_t weightFor(const IssueTypeWeights& weights, IssueType type);

// A JSON object whose member names are the raw values and whose values are
// integers.
Platform::json::Json issueTypeWeightsToJson(const IssueTypeWeights& weights);

// The required member `key` of `object`, strictly: a missing key, null, or
// anything but an object of integers fails with Platform::json::DecodingError.
IssueTypeWeights requireIssueTypeWeights(const Platform::json::Json& object, const std::string& key);

} // namespace Corvale
