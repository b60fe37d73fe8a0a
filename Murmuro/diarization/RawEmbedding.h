#pragma once

#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <chrono>
#include <span>
#include <vector>

namespace Murmuro {

// One stored segment embedding of a speaker: the audio segment it came from,
// the embedding, and when it was added. A value; it has no equality.
struct RawEmbedding {
    using Date = std::chrono::system_clock::time_point;

    // Scales the embedding to unit length.
    RawEmbedding(Platform::Uuid segmentId, std::span<const float> embedding, Date timestamp);

    // Reads "segmentId", "embedding" and "timestamp", all required; the
    // embedding is kept exactly as stored. Throws Platform::json::DecodingError.
    static RawEmbedding decode(const Platform::json::Json& json);
    // The keys in the order above.
    Platform::json::OrderedJson encode() const;

    Platform::Uuid segmentId;
    std::vector<float> embedding;
    Date timestamp;

private:
    struct Stored { };
    RawEmbedding(Stored, Platform::Uuid segmentId, std::vector<float> embedding, Date timestamp);
};

} // namespace Murmuro
