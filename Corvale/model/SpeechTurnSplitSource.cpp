/*
 * Converts a split-source record to and from a JSON object with one key per field, and every key
 * is required on read.
 */
#include "Corvale/model/SpeechTurnSplitSource.h"

namespace Corvale {

namespace json = Platform::json;

json::Json SpeechTurnSplitSource::toJson() const
{
    return {
        { "turnID", turnID.uuidString() },
        { "partIndex", partIndex },
        { "partCount", partCount },
        { "startUTF16", startUTF16 },
        { "endUTF16", endUTF16 },
    };
}

SpeechTurnSplitSource SpeechTurnSplitSource::fromJson(const json::Json& object)
{
    // The brace list fills fields in declaration order, so these five values must stay in the
    // struct's order.
    return {
        json::require<Platform::Uuid>(object, "turnID"),
        json::require<std::int64_t>(object, "partIndex"),
        json::require<std::int64_t>(object, "partCount"),
        json::require<std::int64_t>(object, "startUTF16"),
        json::require<std::int64_t>(object, "endUTF16"),
    };
}

} // namespace Corvale
