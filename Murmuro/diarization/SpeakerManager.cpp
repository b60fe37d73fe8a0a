/*
 * Keeps the registry of known speakers: an id-ordered map of shared Speaker objects guarded by the
 * reader-writer lock queue_. Lookups take the lock shared and changes take it exclusive, and each
 * method whose name ends in Locked expects its caller to hold it. assignSpeaker is the main path:
 * it normalises an embedding, finds the nearest record by cosine distance, and either refines that
 * record or creates a numbered one. New numbers come from the optional counter nextSpeakerId_,
 * which imports, upserts and resets move and which becomes empty past the largest int64. The
 * tuning values are read and written without the lock.
 */
#include "Murmuro/diarization/SpeakerManager.h"

#include "Murmuro/diarization/NumericSpeakerId.h"
#include "Murmuro/diarization/SpeakerUtilities.h"
#include "Murmuro/diarization/VDSPOperations.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace Murmuro {

namespace {

using Platform::text::describe;

// The weight the old embedding keeps when an attribution refines it.
constexpr float refinementAlpha = 0.9f;

// The counter value after `number`; none past the largest id.
std::optional<std::int64_t> numberAfter(std::int64_t number)
{
    // Example: 7 gives 8; INT64_MAX gives none, which empties the counter instead of overflowing
    // it.
    if (number == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return number + 1;
}

std::string describeNextId(const std::optional<std::int64_t>& next)
{
    return next ? std::to_string(*next) : "none";
}

} // namespace

// Only the clock's address is kept, so the clock must outlive the manager.
SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
    float minEmbeddingUpdateDuration, const Platform::Clock& clock)
    : clock_(&clock)
    , speakerThreshold_(speakerThreshold)
    , embeddingThreshold_(embeddingThreshold)
    , minSpeechDuration_(minSpeechDuration)
    , minEmbeddingUpdateDuration_(minEmbeddingUpdateDuration)
{
}

SpeakerManager::~SpeakerManager() = default;

float SpeakerManager::speakerThreshold() const
{
    // Setters affect later calls only; assignSpeaker reads its threshold before it locks the
    // registry.
    return speakerThreshold_.load();
}

void SpeakerManager::setSpeakerThreshold(float value)
{
    speakerThreshold_.store(value);
}

float SpeakerManager::embeddingThreshold() const
{
    return embeddingThreshold_.load();
}

void SpeakerManager::setEmbeddingThreshold(float value)
{
    embeddingThreshold_.store(value);
}

float SpeakerManager::minSpeechDuration() const
{
    return minSpeechDuration_.load();
}

void SpeakerManager::setMinSpeechDuration(float value)
{
    minSpeechDuration_.store(value);
}

float SpeakerManager::minEmbeddingUpdateDuration() const
{
    return minEmbeddingUpdateDuration_.load();
}

void SpeakerManager::setMinEmbeddingUpdateDuration(float value)
{
    minEmbeddingUpdateDuration_.store(value);
}

void SpeakerManager::initializeKnownSpeakers(
    const std::vector<std::shared_ptr<Speaker>>& speakers, SpeakerInitializationMode mode, bool preserveIfPermanent)
{
    // reset takes queue_ itself, so it runs before this method takes the lock.
    if (mode == SpeakerInitializationMode::reset) {
        reset(preserveIfPermanent);
    }
    std::unique_lock lock(queue_);
    // The counter is set from the imported records alone. Non-numeric ids count as 0, so ids "3",
    // "7" and "abc" give 8, and an empty or all-skipped list gives 1; ids already stored above it
    // are stepped over later by unusedSpeakerNumberLocked.
    std::int64_t largest = 0;
    for (const std::shared_ptr<Speaker>& given : speakers) {
        if (!given) {
            continue;
        }
        if (given->currentEmbedding.size() != embeddingSize) {
            logger_.warning("Skipping speaker " + given->id()
                + " - invalid embedding size: " + std::to_string(given->currentEmbedding.size()));
            continue;
        }
        if (!importLocked(given, mode, preserveIfPermanent)) {
            continue;
        }
        largest = std::max(largest, numericSpeakerId(given->id()).value_or(0));
        logger_.info("Initialized known speaker: " + given->id() + " with "
            + std::to_string(given->rawEmbeddings.size()) + " raw embeddings");
    }
    nextSpeakerId_ = numberAfter(largest);
    logger_.info("Initialized with " + std::to_string(speakerDatabase_.size())
        + " known speakers, next ID will be: " + describeNextId(nextSpeakerId_));
}

// Whether the given record was stored or merged.
bool SpeakerManager::importLocked(
    const std::shared_ptr<Speaker>& given, SpeakerInitializationMode mode, bool preserveIfPermanent)
{
    const std::string& id = given->id();
    const auto existing = speakerDatabase_.find(id);
    // A new id stores the caller's pointer itself, so the caller and the registry share one
    // Speaker.
    if (existing == speakerDatabase_.end()) {
        speakerDatabase_.emplace(id, given);
        return true;
    }
    Speaker& stored = *existing->second;
    // In reset mode an existing id can only be a permanent survivor of reset or an id repeated
    // within `speakers`; a repeat overwrites the earlier entry.
    const bool preserved = stored.isPermanent && preserveIfPermanent;
    switch (mode) {
    case SpeakerInitializationMode::skip:
        logger_.warning("Speaker " + id + " is already initialized. Skipping new speaker.");
        return false;
    case SpeakerInitializationMode::merge:
        if (preserved) {
            logger_.warning("Failed to merge Speaker " + id + " into Speaker " + stored.id()
                + " because the existing speaker is permanent. Skipping");
            return false;
        }
        logger_.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
        // The given name always replaces the stored one, because it is passed as a set optional.
        stored.mergeWith(*given, given->name);
        return true;
    case SpeakerInitializationMode::overwrite:
    case SpeakerInitializationMode::reset:
        if (preserved) {
            logger_.warning("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
            return false;
        }
        logger_.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
        // Holders of the replaced object keep it, but it is no longer in the registry.
        existing->second = given;
        return true;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

std::shared_ptr<Speaker> SpeakerManager::assignSpeaker(std::span<const float> embedding, float speechDuration,
    [[maybe_unused]] float confidence, std::optional<float> speakerThreshold,
    [[maybe_unused]] std::optional<std::string> newName)
{
    if (embedding.size() != embeddingSize) {
        logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return nullptr;
    }
    const std::vector<float> unit = VDSPOperations::l2Normalize(embedding);
    // The nearest match must be strictly below this threshold, whereas findSpeaker also accepts a
    // distance equal to it.
    const float threshold = speakerThreshold.value_or(this->speakerThreshold());

    std::unique_lock lock(queue_);
    const Nearest nearest = nearestLocked(unit);
    if (nearest.id && nearest.distance < threshold) {
        // Copied because nearest.id points at a key inside the map.
        const std::string id = *nearest.id;
        updateExistingSpeaker(id, unit, speechDuration, nearest.distance);
        const auto stored = speakerDatabase_.find(id);
        // Looked up again to return the shared pointer that updateExistingSpeaker worked on.
        return stored == speakerDatabase_.end() ? nullptr : stored->second;
    }
    // A segment that is both too far from every record and too short returns null and changes
    // nothing.
    if (speechDuration >= minSpeechDuration()) {
        const auto id = createNewSpeaker(unit, speechDuration, nearest.distance, std::nullopt, false);
        return id ? speakerDatabase_.at(*id) : nullptr;
    }
    logger_.debug("Audio segment too short (" + describe(speechDuration) + "s) to create new speaker");
    return nullptr;
}

// The record met first keeps a tie, and a NaN distance never wins.
SpeakerManager::Nearest SpeakerManager::nearestLocked(std::span<const float> embedding) const
{
    // Starts with no id at infinity, which is what an empty registry returns. The id pointer stays
    // valid only while the lock is held and the entry is not erased.
    Nearest nearest { nullptr, std::numeric_limits<float>::infinity() };
    for (const auto& [id, speaker] : speakerDatabase_) {
        const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding);
        if (distance < nearest.distance) {
            nearest = { &id, distance };
        }
    }
    return nearest;
}

void SpeakerManager::updateExistingSpeaker(
    const std::string& speakerId, std::span<const float> embedding, float duration, float distance)
{
    const auto found = speakerDatabase_.find(speakerId);
    if (found == speakerDatabase_.end()) {
        logger_.error("Speaker " + speakerId + " not found in database");
        return;
    }
    Speaker& speaker = *found->second;
    // Example with embeddingThreshold 0.3: at distance 0.2 the embedding is filed and blended at
    // 0.9 mean to 0.1 new, and updateMainEmbedding adds the duration; at distance 0.35 only the
    // duration and updatedAt change.
    if (distance < embeddingThreshold()) {
        // A weak embedding leaves the record alone, its duration included.
        if (VDSPOperations::sumOfSquares(embedding) > 0.01f) {
            speaker.updateMainEmbedding(duration, embedding, Platform::Uuid::random(), refinementAlpha);
        }
        return;
    }
    speaker.duration += duration;
    speaker.updatedAt = clock_->now();
}

std::optional<std::string> SpeakerManager::createNewSpeaker(std::span<const float> embedding, float duration,
    float distanceToClosest, const std::optional<std::string>& name, bool isPermanent)
{
    // The caller holds the exclusive lock. The counter moves past the number actually used, so
    // numbers skipped because they were taken are not tried again.
    const std::int64_t number = unusedSpeakerNumberLocked();
    nextSpeakerId_ = numberAfter(number);
    const std::string id = std::to_string(number);
    const Date now = clock_->now();
    // The Speaker constructor normalises the embedding again, and the raw entry added next makes
    // the main embedding the mean of that single entry.
    auto speaker = std::make_shared<Speaker>(
        id, name.value_or("Speaker " + id), embedding, duration, now, now, isPermanent, *clock_);
    speaker->addRawEmbedding(RawEmbedding(Platform::Uuid::random(), embedding, now));
    speakerDatabase_.emplace(id, std::move(speaker));
    logger_.info("Created new speaker " + id + " (distance to closest: " + describe(distanceToClosest) + ")");
    // Always returns an id; the optional is never empty here.
    return id;
}

// Imports and upserts may hold ids the counter has not reached yet. Once
// the counter has passed INT64_MAX (an imported "9223372036854775807" takes
// it there at once), the lowest number not in use: the registry cannot hold
// them all, so one is found within its size plus one tries.
std::int64_t SpeakerManager::unusedSpeakerNumberLocked() const
{
    // Example: counter 3 with "3" and "4" stored gives 5. Numbers are compared as decimal text, so
    // a stored "03" does not block 3.
    for (std::optional<std::int64_t> number = nextSpeakerId_; number; number = numberAfter(*number)) {
        if (!speakerDatabase_.contains(std::to_string(*number))) {
            return *number;
        }
    }
    // Example: an empty counter with "1", "2" and "9223372036854775807" stored gives 3.
    std::int64_t lowest = 1;
    while (speakerDatabase_.contains(std::to_string(lowest))) {
        ++lowest;
    }
    return lowest;
}

void SpeakerManager::raiseNextSpeakerIdLocked(const std::string& id)
{
    const auto value = numericSpeakerId(id);
    // Non-numeric ids and an empty counter change nothing, and the counter only ever rises here.
    // Example: with counter 5, upserting "12" sets 13 and upserting "2" keeps 5; the largest int64
    // id empties it.
    if (!value || !nextSpeakerId_) {
        return;
    }
    const auto after = numberAfter(*value);
    nextSpeakerId_ = after ? std::optional(std::max(*nextSpeakerId_, *after)) : std::nullopt;
}

SpeakerManager::SpeakerMatch SpeakerManager::findSpeaker(
    std::span<const float> embedding, std::optional<float> speakerThreshold) const
{
    const float threshold = speakerThreshold.value_or(this->speakerThreshold());
    std::shared_lock lock(queue_);
    const Nearest nearest = nearestLocked(embedding);
    // Accepts a distance equal to the threshold and, unlike assignSpeaker, does not normalise
    // `embedding` first.
    if (nearest.id && nearest.distance <= threshold) {
        return { *nearest.id, nearest.distance };
    }
    return { std::nullopt, std::numeric_limits<float>::infinity() };
}

std::vector<SpeakerManager::SpeakerDistance> SpeakerManager::findMatchingSpeakers(
    std::span<const float> embedding, std::optional<float> speakerThreshold) const
{
    const float threshold = speakerThreshold.value_or(this->speakerThreshold());
    std::vector<SpeakerDistance> matches;
    {
        std::shared_lock lock(queue_);
        for (const auto& [id, speaker] : speakerDatabase_) {
            const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding);
            if (distance <= threshold) {
                matches.push_back({ id, distance });
            }
        }
    }
    // Sorted after the lock is released; the stable sort keeps ascending-id order among equal
    // distances. A NaN distance never passes the <= test above.
    std::stable_sort(matches.begin(), matches.end(),
        [](const SpeakerDistance& a, const SpeakerDistance& b) { return a.distance < b.distance; });
    return matches;
}

std::vector<std::string> SpeakerManager::findSpeakers(const SpeakerPredicate& predicate) const
{
    // The predicate runs while the shared lock is held, so it must not call this manager's methods
    // that change the registry.
    std::shared_lock lock(queue_);
    std::vector<std::string> ids;
    for (const auto& [id, speaker] : speakerDatabase_) {
        if (predicate(*speaker)) {
            ids.push_back(id);
        }
    }
    return ids;
}

bool SpeakerManager::hasSpeaker(const std::string& speakerId) const
{
    std::shared_lock lock(queue_);
    return speakerDatabase_.contains(speakerId);
}

std::size_t SpeakerManager::speakerCount() const
{
    std::shared_lock lock(queue_);
    return speakerDatabase_.size();
}

// The registry is ordered by id, so its order is ascending text order.
std::vector<std::string> SpeakerManager::speakerIds() const
{
    return findSpeakers([](const Speaker&) { return true; });
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const
{
    return findSpeakers([](const Speaker& speaker) { return speaker.isPermanent; });
}

// Returns the ids, not the speakers' name fields.
std::vector<std::string> SpeakerManager::getCurrentSpeakerNames() const
{
    return speakerIds();
}

std::map<std::string, std::shared_ptr<Speaker>> SpeakerManager::getAllSpeakers() const
{
    // The map is copied, but its Speaker objects are the registry's own; changes made through them
    // bypass queue_.
    std::shared_lock lock(queue_);
    return speakerDatabase_;
}

std::map<std::string, std::vector<float>> SpeakerManager::currentEmbeddings() const
{
    std::shared_lock lock(queue_);
    std::map<std::string, std::vector<float>> embeddings;
    for (const auto& [id, speaker] : speakerDatabase_) {
        embeddings.emplace(id, speaker->currentEmbedding);
    }
    return embeddings;
}

std::vector<std::shared_ptr<Speaker>> SpeakerManager::getSpeakerList() const
{
    std::shared_lock lock(queue_);
    std::vector<std::shared_ptr<Speaker>> speakers;
    speakers.reserve(speakerDatabase_.size());
    for (const auto& entry : speakerDatabase_) {
        speakers.push_back(entry.second);
    }
    return speakers;
}

std::shared_ptr<Speaker> SpeakerManager::getSpeaker(const std::string& speakerId) const
{
    std::shared_lock lock(queue_);
    const auto found = speakerDatabase_.find(speakerId);
    return found == speakerDatabase_.end() ? nullptr : found->second;
}

std::optional<std::int64_t> SpeakerManager::nextSpeakerId() const
{
    std::shared_lock lock(queue_);
    return nextSpeakerId_;
}

void SpeakerManager::upsertSpeaker(const Speaker& speaker)
{
    // The record may be one of ours, which a write section may be changing.
    std::shared_lock lock(queue_);
    std::string id = speaker.id();
    std::vector<float> embedding = speaker.currentEmbedding;
    std::vector<RawEmbedding> entries = speaker.rawEmbeddings;
    const float duration = speaker.duration;
    const std::int64_t updateCount = speaker.updateCount;
    const Date createdAt = speaker.createdAt;
    const Date updatedAt = speaker.updatedAt;
    const bool isPermanent = speaker.isPermanent;
    // Released before the other overload takes queue_ exclusively, which it could not do while
    // this thread holds it shared. The name is not passed on: a new record is named after its id,
    // and an existing one keeps its name.
    lock.unlock();
    upsertSpeaker(
        id, std::move(embedding), duration, std::move(entries), updateCount, createdAt, updatedAt, isPermanent);
}

void SpeakerManager::upsertSpeaker(const std::string& id, std::vector<float> currentEmbedding, float duration,
    std::vector<RawEmbedding> rawEmbeddings, std::int64_t updateCount, std::optional<Date> createdAt,
    std::optional<Date> updatedAt, bool isPermanent)
{
    std::unique_lock lock(queue_);
    const Date now = clock_->now();
    // An existing record keeps its name and createdAt. isPermanent can be turned on here but never
    // off, and the embedding and history are stored as given, neither normalised nor capped.
    if (const auto found = speakerDatabase_.find(id); found != speakerDatabase_.end()) {
        Speaker& speaker = *found->second;
        speaker.currentEmbedding = std::move(currentEmbedding);
        speaker.duration = duration;
        speaker.rawEmbeddings = std::move(rawEmbeddings);
        speaker.updateCount = updateCount;
        speaker.updatedAt = updatedAt.value_or(now);
        speaker.isPermanent = speaker.isPermanent || isPermanent;
        logger_.info("Updated existing speaker: " + id);
        return;
    }
    // A new record's embedding is normalised by the Speaker constructor, and only an insert raises
    // the counter.
    auto speaker = std::make_shared<Speaker>(
        id, id, currentEmbedding, duration, createdAt.value_or(now), updatedAt.value_or(now), isPermanent, *clock_);
    speaker->rawEmbeddings = std::move(rawEmbeddings);
    speaker->updateCount = updateCount;
    speakerDatabase_.emplace(id, std::move(speaker));
    raiseNextSpeakerIdLocked(id);
    logger_.info("Inserted new speaker: " + id);
}

void SpeakerManager::reset(bool keepIfPermanent)
{
    std::unique_lock lock(queue_);
    if (keepIfPermanent) {
        // With permanent records kept, the counter restarts after their largest numeric id:
        // survivors "4" and "abc" give 5, and no survivors give 1.
        std::int64_t largest = 0;
        std::erase_if(speakerDatabase_, [](const auto& entry) { return !entry.second->isPermanent; });
        for (const auto& entry : speakerDatabase_) {
            largest = std::max(largest, numericSpeakerId(entry.first).value_or(0));
        }
        nextSpeakerId_ = numberAfter(largest);
    } else {
        speakerDatabase_.clear();
        nextSpeakerId_ = 1;
    }
    logger_.info("Speaker database reset");
}

} // namespace Murmuro
