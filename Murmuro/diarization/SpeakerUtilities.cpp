/*
 * Supplies the stateless vector math and bookkeeping that speaker handling rests on: cosine
 * distance, quality checks on embeddings, the assign-or-update decision for a segment, the closest
 * candidate, validated construction of a new speaker, blending and averaging embeddings, and a
 * capped history of raw segment embeddings. History functions take their list by value and return
 * the changed list, leaving storage to the caller. Failures come back as nullopt, null or a
 * failure reason and are logged under "SpeakerUtilities". Embeddings built here are scaled to unit
 * length, which lets cosineDistance skip its square roots for them.
 */
#include "Murmuro/diarization/SpeakerUtilities.h"

#include "Murmuro/diarization/VDSPOperations.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Murmuro {

namespace {

using Platform::text::describe;

// Below this distance a segment is assigned whatever its duration or the configured assignment
// limit.
constexpr float veryHighConfidenceDistance = 0.2f;
// An embedding's magnitude must exceed this to found a speaker, be blended in or be recorded.
constexpr float minimumMagnitude = 0.1f;
// Squared norms within this of 1 count as unit length, so cosineDistance skips the square roots.
constexpr float unitTolerance = 0.001f;
// History cap when a segment updates a speaker; the oldest entry gives way.
constexpr std::size_t segmentCapacity = 50;
constexpr float infiniteDistance = std::numeric_limits<float>::infinity();

// A function-local static, built on first use.
const AppLogger& utilitiesLogger()
{
    static const AppLogger logger("SpeakerUtilities");
    return logger;
}

} // namespace

// The default name reads this->id because the id parameter has already been moved from, which
// holds only while id is declared before name. For example, id "3" with no name becomes "Speaker
// 3".
SpeakerUtilities::SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name,
    float duration, std::vector<float> embedding, Date createdAt, Date updatedAt)
    : id(std::move(id))
    , name(name ? std::move(*name) : "Speaker " + this->id)
    , duration(duration)
    , embedding(std::move(embedding))
    , createdAt(createdAt)
    , updatedAt(updatedAt)
{
}

SpeakerUtilities::SpeakerCreationResult SpeakerUtilities::SpeakerCreationResult::success(SpeakerCreationParams params)
{
    return { std::move(params), {} };
}

SpeakerUtilities::SpeakerCreationResult SpeakerUtilities::SpeakerCreationResult::failure(std::string reason)
{
    return { std::nullopt, std::move(reason) };
}

float SpeakerUtilities::cosineDistance(std::span<const float> a, std::span<const float> b)
{
    // Empty input or unequal lengths give +infinity, which no strict less-than threshold test
    // passes.
    if (a.empty() || a.size() != b.size()) {
        utilitiesLogger().error(
            "Invalid embeddings: a.count=" + std::to_string(a.size()) + ", b.count=" + std::to_string(b.size()));
        return infiniteDistance;
    }
    float dot = 0.0f;
    float squaresA = 0.0f;
    float squaresB = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        squaresA += a[i] * a[i];
        squaresB += b[i] * b[i];
    }
    // Negated so a NaN sum of squares also yields +infinity.
    if (!(squaresA > 0.0f) || !(squaresB > 0.0f)) {
        utilitiesLogger().warning("Zero magnitude embedding detected");
        return infiniteDistance;
    }
    // For example, (1, 0) and (0, 1) are both unit, so their dot product 0 is the similarity and
    // the distance is 1. (3, 4) with itself has squares of 25, so the similarity is 25 / (5 * 5) =
    // 1 and the distance is 0.
    const bool bothUnit = std::fabs(squaresA - 1.0f) <= unitTolerance && std::fabs(squaresB - 1.0f) <= unitTolerance;
    const float similarity = bothUnit ? dot : dot / (std::sqrt(squaresA) * std::sqrt(squaresB));
    // Similarity is held to [-1, 1], so rounding never gives a distance below 0 or above 2.
    if (similarity <= -1.0f) {
        return 2.0f;
    }
    return 1.0f - std::min(similarity, 1.0f);
}

bool SpeakerUtilities::validateEmbedding(std::span<const float> embedding, float minMagnitude)
{
    if (embedding.empty()) {
        utilitiesLogger().error("Empty embedding");
        return false;
    }
    const float magnitude = std::sqrt(VDSPOperations::sumOfSquares(embedding));
    // The magnitude must be strictly greater than the minimum, and a NaN magnitude also fails this
    // negated test.
    if (!(minMagnitude < magnitude)) {
        utilitiesLogger().warning("Low magnitude embedding: " + describe(magnitude));
        return false;
    }
    if (!std::all_of(embedding.begin(), embedding.end(), [](float value) { return std::isfinite(value); })) {
        utilitiesLogger().error("Embedding contains NaN or Inf");
        return false;
    }
    return true;
}

SpeakerUtilities::AssignmentDecision SpeakerUtilities::shouldAssignSpeaker(
    float distance, float duration, const AssignmentConfig& config)
{
    // Confidence is 1 - distance, negative past distance 1. Below 0.2 the segment is always
    // assigned, and updated only if the duration reaches minSpeakerDuration. Otherwise assignment
    // needs a distance under maxDistanceForAssignment and a duration of at least
    // minSegmentDuration, and the update also needs a distance at most maxDistanceForUpdate. For
    // example, with a limit of 0.5 and a 1 s minimum, distance 0.3 over 0.5 s gives "Duration too
    // short". A NaN distance fails every comparison and also ends there.
    const float confidence = 1.0f - distance;
    const bool longEnoughToUpdate = duration >= config.minSpeakerDuration;
    if (distance < veryHighConfidenceDistance) {
        return { true, longEnoughToUpdate, confidence, "Very high confidence match" };
    }
    if (distance < config.maxDistanceForAssignment && duration >= config.minSegmentDuration) {
        return { true, longEnoughToUpdate && distance <= config.maxDistanceForUpdate, confidence,
            "Sufficient confidence and duration" };
    }
    if (distance >= config.maxDistanceForAssignment) {
        return { false, false, confidence, "Distance too far" };
    }
    return { false, false, confidence, "Duration too short" };
}

SpeakerUtilities::ClosestSpeaker SpeakerUtilities::findClosestSpeaker(
    std::span<const float> embedding, const std::vector<std::shared_ptr<Speaker>>& candidates)
{
    // Null candidates are skipped, and the strict comparison lets the earlier of equal distances
    // win. If every distance is infinite, the result is null with +infinity.
    ClosestSpeaker closest { nullptr, infiniteDistance };
    for (const std::shared_ptr<Speaker>& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        const float distance = cosineDistance(embedding, candidate->currentEmbedding);
        if (distance < closest.distance) {
            closest = { candidate, distance };
        }
    }
    return closest;
}

SpeakerUtilities::SpeakerCreationResult SpeakerUtilities::validateSpeakerCreation(const std::string& id,
    const std::optional<std::string>& name, float duration, std::span<const float> embedding,
    const AssignmentConfig& config, const Platform::Clock& clock)
{
    // The duration is checked first, so a short segment is refused without computing a magnitude.
    if (duration < config.minSpeakerDuration) {
        return SpeakerCreationResult::failure(
            "Duration " + describe(duration) + " < minimum " + describe(config.minSpeakerDuration));
    }
    if (!validateEmbedding(embedding, minimumMagnitude)) {
        return SpeakerCreationResult::failure("Invalid embedding: failed quality checks");
    }
    // The clock is read twice, so updatedAt may trail createdAt by the time between the calls.
    const Date createdAt = clock.now();
    const Date updatedAt = clock.now();
    // The stored embedding is a unit-length copy, not the values passed in.
    return SpeakerCreationResult::success(
        SpeakerCreationParams(id, name, duration, VDSPOperations::l2Normalize(embedding), createdAt, updatedAt));
}

std::shared_ptr<Speaker> SpeakerUtilities::createSpeaker(const std::string& id, const std::optional<std::string>& name,
    float duration, std::span<const float> embedding, const AssignmentConfig& config, const Platform::Clock& clock)
{
    const SpeakerCreationResult result = validateSpeakerCreation(id, name, duration, embedding, config, clock);
    if (!result.isSuccess()) {
        utilitiesLogger().error("Failed to create speaker: " + result.reason);
        return nullptr;
    }
    const SpeakerCreationParams& params = *result.params;
    // New speakers always start as not permanent.
    return std::make_shared<Speaker>(
        params.id, params.name, params.embedding, params.duration, params.createdAt, params.updatedAt, false, clock);
}

std::optional<std::vector<float>> SpeakerUtilities::updateEmbedding(
    std::span<const float> current, std::span<const float> newEmbedding, float alpha)
{
    if (current.empty() || current.size() != newEmbedding.size()
        || !validateEmbedding(newEmbedding, minimumMagnitude)) {
        utilitiesLogger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    // Both vectors are scaled to unit length before blending, so alpha weighs direction only. For
    // example, alpha 0.8 keeps 80% of the current direction and takes 20% from the new one, and
    // the blend is rescaled to unit length.
    const std::vector<float> unitCurrent = VDSPOperations::l2Normalize(current);
    const std::vector<float> unitNew = VDSPOperations::l2Normalize(newEmbedding);
    std::vector<float> blended(unitCurrent.size());
    for (std::size_t i = 0; i < blended.size(); ++i) {
        blended[i] = alpha * unitCurrent[i] + (1.0f - alpha) * unitNew[i];
    }
    return VDSPOperations::l2Normalize(blended);
}

std::optional<SpeakerUtilities::RawEmbeddingAddition> SpeakerUtilities::addRawEmbedding(std::vector<RawEmbedding> list,
    const Platform::Uuid& segmentId, std::span<const float> embedding, Date timestamp, std::size_t maxCapacity)
{
    if (!validateEmbedding(embedding, minimumMagnitude)) {
        utilitiesLogger().warning("Invalid embedding for segment " + segmentId.uuidString());
        return std::nullopt;
    }
    // At capacity the oldest, front entry is dropped first, so 50 entries at capacity 50 stay 50.
    // A zero capacity with an empty list still keeps the one new entry. Recalculation is suggested
    // once three or more entries are held.
    if (!list.empty() && list.size() >= maxCapacity) {
        list.erase(list.begin());
    }
    list.emplace_back(segmentId, embedding, timestamp);
    const bool shouldRecalculate = list.size() > 2;
    return RawEmbeddingAddition { std::move(list), shouldRecalculate };
}

SpeakerUtilities::RawEmbeddingRemoval SpeakerUtilities::removeRawEmbedding(
    std::vector<RawEmbedding> list, const Platform::Uuid& segmentId)
{
    // Only the first entry with the id is removed, and recalculation is suggested while entries
    // remain. An absent id returns the list unchanged with nothing removed and no recalculation.
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
    if (found == list.end()) {
        return { std::move(list), std::nullopt, false };
    }
    RawEmbedding removed = std::move(*found);
    list.erase(found);
    const bool shouldRecalculate = !list.empty();
    return { std::move(list), std::move(removed), shouldRecalculate };
}

std::optional<SpeakerUtilities::SpeakerUpdateResult> SpeakerUtilities::updateSpeakerWithSegment(
    std::span<const float> currentMainEmbedding, std::vector<RawEmbedding> currentRawEmbeddings, float currentDuration,
    float segmentDuration, std::span<const float> segmentEmbedding, const Platform::Uuid& segmentId, float alpha,
    float minSegmentDuration, const Platform::Clock& clock)
{
    if (segmentDuration < minSegmentDuration || !validateEmbedding(segmentEmbedding, minimumMagnitude)) {
        return std::nullopt;
    }
    // The segment is normalized once, and that unit copy is both recorded and blended in.
    const std::vector<float> newVector = VDSPOperations::l2Normalize(segmentEmbedding);
    auto added = addRawEmbedding(std::move(currentRawEmbeddings), segmentId, newVector, clock.now(), segmentCapacity);
    if (!added) {
        return std::nullopt;
    }
    // The blended embedding can be absent, for instance when the current one has another length,
    // yet the new history and the summed duration are still returned.
    return SpeakerUpdateResult { updateEmbedding(currentMainEmbedding, newVector, alpha), std::move(added->updated),
        currentDuration + segmentDuration, added->shouldRecalculate };
}

SpeakerUtilities::MergedSpeakers SpeakerUtilities::mergeSpeakers(std::vector<RawEmbedding> speaker1Raw,
    float speaker1Duration, const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration,
    std::size_t maxCapacity)
{
    // speaker1's entries come first; the order changes only when trimming is needed.
    std::vector<RawEmbedding> merged = std::move(speaker1Raw);
    merged.insert(merged.end(), speaker2Raw.begin(), speaker2Raw.end());
    // Over capacity, a stable newest-first sort keeps the maxCapacity newest entries, with
    // speaker1's entries winning timestamp ties. Durations are still summed in full, and the main
    // embedding averages only the kept entries.
    if (maxCapacity < merged.size()) {
        std::stable_sort(merged.begin(), merged.end(),
            [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(maxCapacity), merged.end());
    }
    std::optional<std::vector<float>> mainEmbedding = averageEmbeddings(merged);
    return { std::move(merged), speaker1Duration + speaker2Duration, std::move(mainEmbedding) };
}

std::optional<std::vector<float>> SpeakerUtilities::averageEmbeddings(const std::vector<std::vector<float>>& embeddings)
{
    const std::vector<std::span<const float>> views(embeddings.begin(), embeddings.end());
    return averageEmbeddings(std::span<const std::span<const float>>(views));
}

std::optional<std::vector<float>> SpeakerUtilities::averageEmbeddings(const std::vector<RawEmbedding>& entries)
{
    std::vector<std::span<const float>> views;
    views.reserve(entries.size());
    for (const RawEmbedding& entry : entries) {
        views.emplace_back(entry.embedding);
    }
    return averageEmbeddings(std::span<const std::span<const float>>(views));
}

std::optional<std::vector<float>> SpeakerUtilities::averageEmbeddings(
    std::span<const std::span<const float>> embeddings)
{
    // The first embedding fixes the dimension; an empty list or an empty first entry gives none.
    if (embeddings.empty() || embeddings.front().empty()) {
        return std::nullopt;
    }
    const std::size_t dimension = embeddings.front().size();
    std::vector<float> mean(dimension, 0.0f);
    int summed = 0;
    for (const std::span<const float> embedding : embeddings) {
        // Entries of another length are skipped, and summed is at least 1 because the first entry
        // always counts. For example, (1, 0), (0, 1) and (1, 2, 3) average the first two to (0.5,
        // 0.5), which is scaled to about (0.707, 0.707).
        if (embedding.size() != dimension) {
            continue;
        }
        for (std::size_t i = 0; i < dimension; ++i) {
            mean[i] += embedding[i];
        }
        ++summed;
    }
    for (float& value : mean) {
        value /= static_cast<float>(summed);
    }
    return VDSPOperations::l2Normalize(mean);
}

} // namespace Murmuro
