/*
 * Encodes a review segment as an object with the keys "id" and "text". Decodes it back strictly,
 * and a missing or non-text value under either key fails.
 */
#include "Corvale/backend/BackendSegment.h"

#include "Corvale/backend/BackendWireDecoding.h"

namespace Corvale {

namespace json = Platform::json;

json::Json BackendSegment::toJson() const
{
    return { { "id", id.toStdString() }, { "text", text.toStdString() } };
}

BackendSegment BackendSegment::fromJson(const json::Json& object)
{
    return {
        wire::requireText(object, "id"),
        wire::requireText(object, "text"),
    };
}

} // namespace Corvale
