#pragma once

#include "Murmuro/diarization/RawEmbedding.h"
#include "Murmuro/diarization/Speaker.h"
#include "Platform/Clock.h"
#include "Platform/Uuid.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// Stateless helpers of the speaker database: the cosine distance, the
// quality check of an embedding, the assignment decision, and value versions
// of the speaker updates for callers that keep speaker state themselves.
// None throws; failures come back as false, nothing or an infinite distance,
// mostly with a line in the "SpeakerUtilities" log. Safe on any thread. The
// functions that stamp times read the given clock.
struct SpeakerUtilities {
    SpeakerUtilities() = delete;

    using Date = std::chrono::system_clock::time_point;

    struct AssignmentConfig {
        // Cosine distance at or beyond which a segment is not assigned.
        float maxDistanceForAssignment;
        // Cosine distance beyond which an assigned segment does not update.
        float maxDistanceForUpdate;
        // Seconds: the shortest segment that may update or found a speaker.
        float minSpeakerDuration;
        // Seconds: the shortest segment that may be assigned, very close
        // matches excepted.
        float minSegmentDuration;

        static const AssignmentConfig macOS;
        static const AssignmentConfig iOS;
        static const AssignmentConfig current;

        bool operator==(const AssignmentConfig&) const = default;
    };

    struct AssignmentDecision {
        bool shouldAssign;
        bool shouldUpdate;
        // 1 - distance.
        float confidence;
        std::string reason;

        bool operator==(const AssignmentDecision&) const = default;
    };

    struct SpeakerCreationParams {
        // An absent name becomes "Speaker <id>" (unlike Speaker's, which
        // becomes the id).
        SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
            std::vector<float> embedding, Date createdAt, Date updatedAt);

        std::string id;
        std::string name;
        float duration;
        std::vector<float> embedding;
        Date createdAt;
        Date updatedAt;

        bool operator==(const SpeakerCreationParams&) const = default;
    };

    // Either parameters (success) or a reason (failure).
    struct SpeakerCreationResult {
        static SpeakerCreationResult success(SpeakerCreationParams params);
        static SpeakerCreationResult failure(std::string reason);

        bool isSuccess() const noexcept { return params.has_value(); }

        std::optional<SpeakerCreationParams> params;
        std::string reason;
    };

    struct SpeakerUpdateResult {
        std::optional<std::vector<float>> updatedMainEmbedding;
        std::vector<RawEmbedding> updatedRawEmbeddings;
        float updatedDuration;
        bool shouldRecalculate;
    };

    struct ClosestSpeaker {
        std::shared_ptr<Speaker> speaker;
        float distance;
    };

    struct RawEmbeddingAddition {
        std::vector<RawEmbedding> updated;
        bool shouldRecalculate;
    };

    struct RawEmbeddingRemoval {
        std::vector<RawEmbedding> updated;
        std::optional<RawEmbedding> removed;
        bool shouldRecalculate;
    };

    struct MergedSpeakers {
        std::vector<RawEmbedding> mergedRaw;
        float mergedDuration;
        std::optional<std::vector<float>> newMainEmbedding;
    };

    // 1 - cosine similarity, in [0, 2]. +infinity, logged, for an empty or
    // mismatched pair or a zero (or NaN) magnitude. Squared norms within
    // 0.001 of 1 count as unit, and the dot product is used undivided.
    static float cosineDistance(std::span<const float> a, std::span<const float> b);

    // Non-empty, magnitude strictly above minMagnitude, every value finite.
    static bool validateEmbedding(std::span<const float> embedding, float minMagnitude);

    static AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config);

    // The first candidate at the smallest distance; no speaker and +infinity
    // when none has a finite distance. Null candidates are passed over.
    static ClosestSpeaker findClosestSpeaker(
        std::span<const float> embedding, const std::vector<std::shared_ptr<Speaker>>& candidates);

    static SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
        float duration, std::span<const float> embedding, const AssignmentConfig& config,
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // The speaker validateSpeakerCreation allows (its clock goes to the
    // speaker), or null with the reason logged.
    static std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name,
        float duration, std::span<const float> embedding, const AssignmentConfig& config,
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // The unit-length blend alpha * current + (1 - alpha) * new of both
    // scaled to unit length; nothing when they cannot be blended.
    static std::optional<std::vector<float>> updateEmbedding(
        std::span<const float> current, std::span<const float> newEmbedding, float alpha);

    // maxCapacity is at least 1.
    static std::optional<RawEmbeddingAddition> addRawEmbedding(std::vector<RawEmbedding> list,
        const Platform::Uuid& segmentId, std::span<const float> embedding, Date timestamp, std::size_t maxCapacity);

    static RawEmbeddingRemoval removeRawEmbedding(std::vector<RawEmbedding> list, const Platform::Uuid& segmentId);

    // Files the segment (capacity 50) and blends it into the given main
    // embedding directly, without recomputing the mean first.
    static std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(std::span<const float> currentMainEmbedding,
        std::vector<RawEmbedding> currentRawEmbeddings, float currentDuration, float segmentDuration,
        std::span<const float> segmentEmbedding, const Platform::Uuid& segmentId, float alpha, float minSegmentDuration,
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // speaker1's entries then speaker2's; beyond maxCapacity the newest,
    // newest first.
    static MergedSpeakers mergeSpeakers(std::vector<RawEmbedding> speaker1Raw, float speaker1Duration,
        const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration, std::size_t maxCapacity);

    // The unit-length mean of the vectors as long as the first; nothing for
    // no vectors or an empty first one.
    static std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings);
    static std::optional<std::vector<float>> averageEmbeddings(std::span<const std::span<const float>> embeddings);
    // The same over the entries' embeddings, in order.
    static std::optional<std::vector<float>> averageEmbeddings(const std::vector<RawEmbedding>& entries);
};

inline constexpr SpeakerUtilities::AssignmentConfig SpeakerUtilities::AssignmentConfig::macOS { 0.65f, 0.45f, 4.0f,
    1.0f };
inline constexpr SpeakerUtilities::AssignmentConfig SpeakerUtilities::AssignmentConfig::iOS { 0.55f, 0.45f, 4.0f,
    1.0f };
inline constexpr SpeakerUtilities::AssignmentConfig SpeakerUtilities::AssignmentConfig::current
    = SpeakerUtilities::AssignmentConfig::macOS;

} // namespace Murmuro
