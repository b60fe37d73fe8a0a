/*
 * Maps a TokenTiming to a flat JSON object keyed by its field names and back, with confidence
 * passing through the JSON library's float conversion.
 */
#include "Murmuro/shared/TokenTiming.h"

namespace Murmuro {

namespace json = Platform::json;

json::Json TokenTiming::toJson() const
{
    return {
        { "token", token },
        { "tokenId", tokenId },
        { "startTime", startTime },
        { "endTime", endTime },
        { "confidence", json::fromFloat(confidence) },
    };
}

TokenTiming TokenTiming::fromJson(const json::Json& object)
{
    // The values are listed in member order, which this braced initialiser must follow.
    return TokenTiming {
        json::require<std::string>(object, "token"),
        json::require<int>(object, "tokenId"),
        json::require<double>(object, "startTime"),
        json::require<double>(object, "endTime"),
        json::require<float>(object, "confidence"),
    };
}

} // namespace Murmuro
