/*
 * Builds stored speaker embeddings two ways: the public constructor scales new embeddings to unit
 * length through VDSPOperations, while decode goes through a private tag-typed constructor that
 * keeps the stored values, so encode then decode leaves the vector unchanged.
 */
#include "Murmuro/diarization/RawEmbedding.h"

#include "Murmuro/diarization/VDSPOperations.h"
#include "Platform/json/FloatArray.h"

#include <utility>

namespace Murmuro {

namespace json = Platform::json;

RawEmbedding::RawEmbedding(Platform::Uuid segmentId, std::span<const float> embedding, Date timestamp)
    : segmentId(segmentId)
    , embedding(VDSPOperations::l2Normalize(embedding))
    , timestamp(timestamp)
{
}

// The empty Stored tag only selects this overload; since both are private, outside code can only
// use the normalizing constructor.
RawEmbedding::RawEmbedding(Stored, Platform::Uuid segmentId, std::vector<float> embedding, Date timestamp)
    : segmentId(segmentId)
    , embedding(std::move(embedding))
    , timestamp(timestamp)
{
}

RawEmbedding RawEmbedding::decode(const json::Json& object)
{
    return RawEmbedding(Stored {}, json::require<Platform::Uuid>(object, "segmentId"),
        json::decodeFloatArray(json::requireMember(object, "embedding"), "embedding"),
        json::require<Date>(object, "timestamp"));
}

json::OrderedJson RawEmbedding::encode() const
{
    json::OrderedJson object = json::OrderedJson::object();
    object["segmentId"] = segmentId.uuidString();
    object["embedding"] = json::encodeFloatArray(embedding);
    object["timestamp"] = json::encodeDate(timestamp);
    return object;
}

} // namespace Murmuro
