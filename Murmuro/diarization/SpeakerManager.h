#pragma once

#include "Murmuro/diarization/RawEmbedding.h"
#include "Murmuro/diarization/Speaker.h"
#include "Murmuro/diarization/SpeakerInitializationMode.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/Clock.h"
#include "Platform/Uuid.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// The online diarizer's speaker database: the speakers heard so far, each a
// Speaker under its id. For every segment embedding it attributes the segment
// to the nearest known speaker (refining that voice), opens a new speaker, or
// declines a segment too short to found one. It also imports known speakers,
// answers lookups, takes whole records in, resets, and keeps the registry
// (permanence, merging, pruning, segment moves, statistics).
//
// Thread-safe: lookups share the lock, changes hold it alone, and no section
// calls back into the manager, so a predicate or an override of the two
// private steps must not call it either. The records handed out are the
// registry's own objects, which later changes update in place: read them
// while no other thread changes this manager, or use getSpeaker again. No
// operation throws; what cannot be done is logged ("SpeakerManager") and
// changes nothing.
//
// Speakers the manager creates get the decimal text of a counter as id
// ("1", "2", ...), skipping ids already in use, so a created speaker never
// replaces a known one. Ids in ascending text order put "10" before "2".
class SpeakerManager {
public:
    using Date = std::chrono::system_clock::time_point;
    using SpeakerPredicate = std::function<bool(const Speaker&)>;

    // The number of values in an embedding; assignment and import refuse
    // any other length.
    static constexpr std::size_t embeddingSize = 256;

    struct SpeakerMatch {
        std::optional<std::string> id;
        float distance;
    };

    struct SpeakerDistance {
        std::string id;
        float distance;
        bool operator==(const SpeakerDistance&) const = default;
    };

    struct MergeCandidate {
        std::string speakerToMerge;
        std::string destination;
        bool operator==(const MergeCandidate&) const = default;
    };

    struct GlobalSpeakerStats {
        std::int64_t totalSpeakers;
        float totalDuration;
        // 0 to 1.
        float averageConfidence;
        std::int64_t speakersWithHistory;
        bool operator==(const GlobalSpeakerStats&) const = default;
    };

    // Thresholds are cosine distances; durations seconds. "Now" comes from
    // the clock, which must outlive the manager and its speakers.
    SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
        float minEmbeddingUpdateDuration, const Platform::Clock& clock = Platform::SystemClock::shared());
    virtual ~SpeakerManager();

    SpeakerManager(const SpeakerManager&) = delete;
    SpeakerManager& operator=(const SpeakerManager&) = delete;

    // Attribution happens strictly below this distance.
    virtual float speakerThreshold() const;
    virtual void setSpeakerThreshold(float value);
    // An attribution also refines the speaker's embedding strictly below this.
    virtual float embeddingThreshold() const;
    virtual void setEmbeddingThreshold(float value);
    // The shortest speech that may found a new speaker.
    virtual float minSpeechDuration() const;
    virtual void setMinSpeechDuration(float value);
    // Kept for callers; the manager does not read it.
    virtual float minEmbeddingUpdateDuration() const;
    virtual void setMinEmbeddingUpdateDuration(float value);

    // Takes the given records in, in order; a given record becomes the
    // registry's own unless it is merged into an existing one. The counter
    // then continues after the largest numeric id of the records stored or
    // merged. Null records and records with a wrong embedding length are
    // skipped.
    virtual void initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
        SpeakerInitializationMode mode, bool preserveIfPermanent);

    // The speaker the embedding (256 values) is attributed to or created for,
    // or null. An absent threshold means speakerThreshold(); confidence and
    // newName take no part.
    virtual std::shared_ptr<Speaker> assignSpeaker(std::span<const float> embedding, float speechDuration,
        float confidence = 1.0f, std::optional<float> speakerThreshold = std::nullopt,
        std::optional<std::string> newName = std::nullopt);

    // The nearest speaker at most the threshold away, or no id and +infinity.
    // The embedding is used as passed.
    virtual SpeakerMatch findSpeaker(
        std::span<const float> embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    // Every speaker at most the threshold away, nearest first.
    virtual std::vector<SpeakerDistance> findMatchingSpeakers(
        std::span<const float> embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    virtual std::vector<std::string> findSpeakers(const SpeakerPredicate& predicate) const;

    virtual void makeSpeakerPermanent(const std::string& speakerId);
    virtual void revokePermanence(const std::string& speakerId);
    // Folds the source into the destination and removes the source; nothing
    // happens (silently) for equal ids, a missing speaker, or a permanent
    // source when stopIfPermanent is set.
    virtual void mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
        const std::optional<std::string>& mergedName, bool stopIfPermanent);
    // Every pair strictly closer than the threshold, once each; a permanent
    // second speaker becomes the destination.
    virtual std::vector<MergeCandidate> findMergeablePairs(
        std::optional<float> speakerThreshold, bool excludeIfBothPermanent) const;
    virtual void removeSpeaker(const std::string& speakerId, bool keepIfPermanent);
    // Removes the speakers updated strictly before the cutoff.
    virtual void removeSpeakersInactive(Date since, bool keepIfPermanent);
    // The cutoff is now minus the seconds, read before the lock is taken.
    virtual void removeSpeakersInactive(double seconds, bool keepIfPermanent);
    virtual void removeSpeakers(const SpeakerPredicate& predicate, bool keepIfPermanent);
    // Never removes a permanent speaker.
    virtual void removeSpeakers(const SpeakerPredicate& predicate);

    virtual bool hasSpeaker(const std::string& speakerId) const;
    virtual std::size_t speakerCount() const;
    virtual std::vector<std::string> speakerIds() const;
    virtual std::vector<std::string> permanentSpeakerIds() const;
    virtual std::map<std::string, std::shared_ptr<Speaker>> getAllSpeakers() const;
    // Every speaker's current embedding by id, copied in one read section,
    // so assignments on other threads cannot change them while they are read.
    std::map<std::string, std::vector<float>> currentEmbeddings() const;
    virtual std::vector<std::shared_ptr<Speaker>> getSpeakerList() const;
    // Null when there is no such speaker.
    virtual std::shared_ptr<Speaker> getSpeaker(const std::string& speakerId) const;

    // Inserts a record under its id or replaces the data of the one there.
    // The name is never carried over.
    virtual void upsertSpeaker(const Speaker& speaker);
    // An existing record takes the embedding as passed and keeps its id, name,
    // creation time and permanence; a new one is named by its id and stores
    // the embedding scaled to unit length. Absent times mean now.
    virtual void upsertSpeaker(const std::string& id, std::vector<float> currentEmbedding, float duration,
        std::vector<RawEmbedding> rawEmbeddings, std::int64_t updateCount, std::optional<Date> createdAt,
        std::optional<Date> updatedAt, bool isPermanent);
    virtual void reset(bool keepIfPermanent);
    virtual void resetPermanentFlags();

    // The same as speakerIds().
    std::vector<std::string> getCurrentSpeakerNames() const;
    // Moves the first raw embedding of the segment from one speaker's history
    // to the end of the other's, nothing else; whether it was moved.
    bool reassignSegment(const Platform::Uuid& segmentId, const std::string& from, const std::string& to);
    GlobalSpeakerStats getGlobalSpeakerStats() const;

    // The number the next created speaker starts from (ids in use are
    // skipped); none once the counter has passed INT64_MAX, when a created
    // speaker takes the lowest number not in use instead.
    std::optional<std::int64_t> nextSpeakerId() const;

private:
    struct Nearest {
        const std::string* id;
        float distance;
    };

    // Run inside the assignment's write section.
    virtual void updateExistingSpeaker(
        const std::string& speakerId, std::span<const float> embedding, float duration, float distance);
    // The new id; none only from an override that creates nothing.
    virtual std::optional<std::string> createNewSpeaker(std::span<const float> embedding, float duration,
        float distanceToClosest, const std::optional<std::string>& name, bool isPermanent);

    Nearest nearestLocked(std::span<const float> embedding) const;
    bool importLocked(const std::shared_ptr<Speaker>& given, SpeakerInitializationMode mode, bool preserveIfPermanent);
    std::int64_t unusedSpeakerNumberLocked() const;
    void raiseNextSpeakerIdLocked(const std::string& id);

    const AppLogger logger_ { "SpeakerManager" };
    const Platform::Clock* clock_;
    std::map<std::string, std::shared_ptr<Speaker>> speakerDatabase_;
    std::optional<std::int64_t> nextSpeakerId_ = 1;
    mutable std::shared_mutex queue_;
    std::atomic<float> speakerThreshold_;
    std::atomic<float> embeddingThreshold_;
    std::atomic<float> minSpeechDuration_;
    std::atomic<float> minEmbeddingUpdateDuration_;
};

} // namespace Murmuro
