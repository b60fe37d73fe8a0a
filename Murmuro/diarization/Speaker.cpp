/*
 * Keeps one speaker's voice model. Every embedding filed passes the same strength check and goes
 * into the capped raw history, and the main embedding is then rebuilt as the mean of that history,
 * so updateMainEmbedding, addRawEmbedding, removeRawEmbedding and mergeWith all end by replacing
 * currentEmbedding. The field-wise constructor normalises the embedding and fills defaults, while
 * the JSON one stores each value as read. Every timestamp comes from the clock pointer taken at
 * construction.
 */
#include "Murmuro/diarization/Speaker.h"

#include "Murmuro/diarization/SpeakerUtilities.h"
#include "Murmuro/diarization/VDSPOperations.h"
#include "Platform/json/FloatArray.h"

#include <algorithm>
#include <utility>

namespace Murmuro {

namespace json = Platform::json;

namespace {

// An embedding this weak (norm 0.1 or less, or NaN) says nothing of a voice.
bool isStrongEnough(std::span<const float> embedding)
{
    return VDSPOperations::sumOfSquares(embedding) > 0.01f;
}

// Entries keep the stored array's order, so the oldest-first order that the cap relies on survives
// a round trip through encode.
std::vector<RawEmbedding> decodeRawEmbeddings(const json::Json& object)
{
    std::vector<RawEmbedding> entries;
    for (const json::Json& element : json::requireArray(object, "rawEmbeddings")) {
        entries.push_back(RawEmbedding::decode(element));
    }
    return entries;
}

} // namespace

Speaker::Speaker(std::optional<std::string> givenId, std::optional<std::string> givenName,
    std::span<const float> givenEmbedding, float givenDuration, std::optional<Date> givenCreatedAt,
    std::optional<Date> givenUpdatedAt, bool givenIsPermanent, const Platform::Clock& clock)
    : currentEmbedding(VDSPOperations::l2Normalize(givenEmbedding))
    , duration(givenDuration)
    , isPermanent(givenIsPermanent)
    , id_(givenId ? std::move(*givenId) : Platform::Uuid::random().uuidString())
    , clock_(&clock)
{
    // Read once so that createdAt and updatedAt are equal when both are absent. The name is set
    // here, not in the member list, because name is declared before id_ and would be built there
    // from an id_ not yet constructed.
    const Date now = clock.now();
    name = givenName ? std::move(*givenName) : id_;
    createdAt = givenCreatedAt.value_or(now);
    updatedAt = givenUpdatedAt.value_or(now);
}

// Members are built in declaration order, not list order; none of these initialisers reads another
// member. A stored history longer than 50 is kept whole, and addRawEmbedding then drops one entry
// and appends one, so the length stays above the cap.
Speaker::Speaker(const json::Json& object, const Platform::Clock& clock)
    : name(json::require<std::string>(object, "name"))
    , currentEmbedding(json::decodeFloatArray(json::requireMember(object, "currentEmbedding"), "currentEmbedding"))
    , duration(json::require<float>(object, "duration"))
    , createdAt(json::require<Date>(object, "createdAt"))
    , updatedAt(json::require<Date>(object, "updatedAt"))
    , updateCount(json::require<std::int64_t>(object, "updateCount"))
    , rawEmbeddings(decodeRawEmbeddings(object))
    , isPermanent(json::require<bool>(object, "isPermanent"))
    , id_(json::require<std::string>(object, "id"))
    , clock_(&clock)
{
}

json::OrderedJson Speaker::encode() const
{
    json::OrderedJson entries = json::OrderedJson::array();
    for (const RawEmbedding& entry : rawEmbeddings) {
        entries.push_back(entry.encode());
    }
    json::OrderedJson object = json::OrderedJson::object();
    // OrderedJson keeps insertion order, so the order of these assignments fixes the key order of
    // the serialised form.
    object["id"] = id_;
    object["name"] = name;
    object["currentEmbedding"] = json::encodeFloatArray(currentEmbedding);
    object["duration"] = json::fromFloat(duration);
    object["createdAt"] = json::encodeDate(createdAt);
    object["updatedAt"] = json::encodeDate(updatedAt);
    object["updateCount"] = updateCount;
    object["rawEmbeddings"] = std::move(entries);
    object["isPermanent"] = isPermanent;
    return object;
}

void Speaker::updateMainEmbedding(
    float segmentDuration, std::span<const float> embedding, Platform::Uuid segmentId, float alpha)
{
    if (!isStrongEnough(embedding)) {
        return;
    }
    const std::vector<float> newVector = VDSPOperations::l2Normalize(embedding);
    // The new vector is part of the recomputed mean before the blend, so the
    // blend adds it a second time with weight 1 - alpha.
    addRawEmbedding(RawEmbedding(segmentId, newVector, clock_->now()));
    // With alpha 0.9, the mean m after filing and the new unit vector v, the main embedding
    // becomes the unit vector along 0.9·m + 0.1·v. When the lengths differ the blend is skipped
    // and the main embedding stays the recomputed mean, while duration, updatedAt and updateCount
    // still change.
    if (currentEmbedding.size() == newVector.size()) {
        std::vector<float> blended(newVector.size());
        for (std::size_t i = 0; i < blended.size(); ++i) {
            blended[i] = alpha * currentEmbedding[i] + (1.0f - alpha) * newVector[i];
        }
        currentEmbedding = VDSPOperations::l2Normalize(blended);
    }
    duration += segmentDuration;
    updatedAt = clock_->now();
    updateCount += 1;
}

void Speaker::addRawEmbedding(RawEmbedding entry)
{
    if (!isStrongEnough(entry.embedding)) {
        return;
    }
    // At capacity the front (oldest) entry goes before the append, so a 50-entry history stays at
    // 50.
    if (rawEmbeddings.size() >= maximumRawEmbeddings) {
        rawEmbeddings.erase(rawEmbeddings.begin());
    }
    rawEmbeddings.push_back(std::move(entry));
    recalculateMainEmbedding();
}

void Speaker::recalculateMainEmbedding()
{
    // updatedAt moves only when a mean is produced; an empty history leaves both fields as they
    // were.
    if (auto mean = SpeakerUtilities::averageEmbeddings(rawEmbeddings)) {
        currentEmbedding = std::move(*mean);
        updatedAt = clock_->now();
    }
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(const Platform::Uuid& segmentId)
{
    const auto found = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
        [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
    if (found == rawEmbeddings.end()) {
        return std::nullopt;
    }
    // Moved out before the erase, which invalidates `found`.
    RawEmbedding removed = std::move(*found);
    rawEmbeddings.erase(found);
    recalculateMainEmbedding();
    return removed;
}

void Speaker::mergeWith(const Speaker& other, const std::optional<std::string>& keepName)
{
    // Read before anything changes: `other` may be this speaker.
    const std::int64_t otherUpdateCount = other.updateCount;
    // The cut to the newest entries and the new mean both come from mergeSpeakers; when it gives
    // no mean, the current embedding stays.
    auto merged = SpeakerUtilities::mergeSpeakers(
        rawEmbeddings, duration, other.rawEmbeddings, other.duration, maximumRawEmbeddings);
    rawEmbeddings = std::move(merged.mergedRaw);
    duration = merged.mergedDuration;
    if (keepName) {
        name = *keepName;
    }
    if (merged.newMainEmbedding) {
        currentEmbedding = std::move(*merged.newMainEmbedding);
    }
    updatedAt = clock_->now();
    // When `other` is this speaker the count doubles, for example 3 becomes 6.
    updateCount += otherUpdateCount;
}

SendableSpeaker Speaker::toSendable() const
{
    return SendableSpeaker(*this);
}

} // namespace Murmuro
