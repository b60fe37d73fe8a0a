/*
 * Round-trips a CoachingEvidenceReference through a JSON object. The two QString fields are
 * converted to and from std::string, and the three offsets pass through as integers.
 */
#include "Corvale/model/CoachingEvidenceReference.h"

namespace Corvale {

namespace json = Platform::json;

json::Json CoachingEvidenceReference::toJson() const
{
    return {
        { "sourceID", sourceID.toStdString() },
        { "partIndex", partIndex },
        { "start", start },
        { "end", end },
        { "quote", quote.toStdString() },
    };
}

CoachingEvidenceReference CoachingEvidenceReference::fromJson(const json::Json& object)
{
    // The braced list fills members in declaration order, so the order here must follow the
    // struct's field order.
    return {
        QString::fromStdString(json::require<std::string>(object, "sourceID")),
        json::require<std::int64_t>(object, "partIndex"),
        json::require<std::int64_t>(object, "start"),
        json::require<std::int64_t>(object, "end"),
        QString::fromStdString(json::require<std::string>(object, "quote")),
    };
}

} // namespace Corvale
