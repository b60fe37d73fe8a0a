#pragma once

#include "Murmuro/diarization/RawEmbedding.h"
#include "Murmuro/diarization/SendableSpeaker.h"
#include "Platform/Clock.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// One known voice: a stable id, a display name, a unit-length main embedding,
// the segment embeddings it was built from (at most 50 after the operations
// below, oldest first as added) and its bookkeeping.
//
// Shared by reference (the speaker database hands out its own objects) and not
// safe for concurrent use: whoever shares it serialises access. Every field
// but the id may be read and written by any holder. "Now" comes from the
// clock given at construction, which must outlive the speaker.
class Speaker {
public:
    using Date = std::chrono::system_clock::time_point;

    // The capacity of rawEmbeddings under addRawEmbedding.
    static constexpr std::size_t maximumRawEmbeddings = 50;

    // An absent id becomes a new random UUID's text, an absent name the id,
    // absent times the construction time; the embedding is scaled to unit
    // length. updateCount starts at 1 with no stored embeddings.
    Speaker(std::optional<std::string> id, std::optional<std::string> name, std::span<const float> currentEmbedding,
        float duration = 0.0f, std::optional<Date> createdAt = std::nullopt,
        std::optional<Date> updatedAt = std::nullopt, bool isPermanent = false,
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // Reads every key of the serialised form (all required, others ignored)
    // and keeps the values exactly as stored: nothing is scaled or capped.
    // Throws Platform::json::DecodingError.
    explicit Speaker(const Platform::json::Json& json, const Platform::Clock& clock = Platform::SystemClock::shared());

    // "id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt",
    // "updateCount", "rawEmbeddings", "isPermanent", in that order (write it
    // with Platform::json::writeInOrder).
    Platform::json::OrderedJson encode() const;

    const std::string& id() const noexcept { return id_; }

    // Files a segment's embedding (ignored when its sum of squares is 0.01 or
    // less), recomputes the mean, then blends the mean with the new unit vector,
    // keeping `alpha` of the mean; adds the duration and counts the update.
    void updateMainEmbedding(float duration, std::span<const float> embedding, Platform::Uuid segmentId, float alpha);

    // Appends an entry, dropping the front one at capacity, and recomputes the
    // main embedding. An entry whose sum of squares is 0.01 or less is ignored.
    void addRawEmbedding(RawEmbedding entry);

    // The main embedding becomes the unit-length mean of the stored
    // embeddings that have the first one's length; nothing changes when none
    // are stored or the first is empty.
    void recalculateMainEmbedding();

    // Removes the first entry of that segment and recomputes the mean; the
    // last entry's removal leaves the main embedding as it was.
    std::optional<RawEmbedding> removeRawEmbedding(const Platform::Uuid& segmentId);

    // Folds `other` into this speaker: its history after ours (cut to the 50
    // newest, newest first, when longer), its duration and update count added;
    // `keepName` renames. `other` is not changed.
    void mergeWith(const Speaker& other, const std::optional<std::string>& keepName);

    SendableSpeaker toSendable() const;

    // Speakers are the same speaker when their ids are equal.
    bool operator==(const Speaker& other) const { return id_ == other.id_; }

    std::string name;
    std::vector<float> currentEmbedding;
    float duration = 0.0f;
    Date createdAt;
    Date updatedAt;
    std::int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false;

private:
    std::string id_;
    const Platform::Clock* clock_;
};

} // namespace Murmuro

template <> struct std::hash<Murmuro::Speaker> {
    std::size_t operator()(const Murmuro::Speaker& speaker) const noexcept
    {
        return std::hash<std::string> {}(speaker.id());
    }
};
