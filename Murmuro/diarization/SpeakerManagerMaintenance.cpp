/*
 * Keeps the registry's permanence flags, merges and merge suggestions, removals, segment moves and
 * summary statistics. Each change holds queue_ alone and each read shares it, so these sections
 * never overlap an assignment. findMergeablePairs and the seconds form of removeSpeakersInactive
 * read the atomic threshold or the clock before locking. The seconds form then hands a cutoff to
 * the Date form, which takes the lock itself. The file-local helper turns a span of seconds into
 * that cutoff, held to the clock's range.
 */
#include "Murmuro/diarization/SpeakerManager.h"

#include "Murmuro/diarization/SpeakerUtilities.h"
#include "Platform/text/FixedDecimal.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Murmuro {

namespace {

using Date = SpeakerManager::Date;

// `seconds` before `now`, held to the clock's range; none for NaN, which
// no time is before.
std::optional<Date> inactivityCutoff(Date now, double seconds)
{
    // The clock counts nanoseconds in 64 bits: about 9.22e9 s either side.
    constexpr double representableSeconds = 9.2e9;
    if (std::isnan(seconds)) {
        return std::nullopt;
    }
    // Spans too long for the clock are clamped rather than overflowed. A huge positive span gives
    // the earliest time, which no update is before, so nothing is removed. A huge negative span
    // gives the latest time, so every speaker that is not kept is removed.
    if (seconds > representableSeconds) {
        return Date::min();
    }
    if (seconds < -representableSeconds) {
        return Date::max();
    }
    // The span itself fits the clock, but now - offset may still leave its range, for example when
    // now lies near the clock's minimum; the two checks below clamp that case.
    const auto offset = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    const Date::duration sinceEpoch = now.time_since_epoch();
    if (offset > Date::duration::zero() && sinceEpoch < Date::duration::min() + offset) {
        return Date::min();
    }
    if (offset < Date::duration::zero() && sinceEpoch > Date::duration::max() + offset) {
        return Date::max();
    }
    return now - offset;
}

} // namespace

// An unknown id is only logged; the flag set here is what the permanence options below consult.
void SpeakerManager::makeSpeakerPermanent(const std::string& speakerId)
{
    std::unique_lock lock(queue_);
    const auto found = speakerDatabase_.find(speakerId);
    if (found == speakerDatabase_.end()) {
        logger_.warning("Failed to mark speaker " + speakerId + " as permanent (speaker not found).");
        return;
    }
    logger_.info("Marking speaker " + speakerId + " as permanent.");
    found->second->isPermanent = true;
}

void SpeakerManager::revokePermanence(const std::string& speakerId)
{
    std::unique_lock lock(queue_);
    const auto found = speakerDatabase_.find(speakerId);
    if (found == speakerDatabase_.end()) {
        logger_.warning("Failed to revoke permanence from speaker " + speakerId + " (speaker not found).");
        return;
    }
    logger_.info("Revoking permanence from speaker " + speakerId + ".");
    found->second->isPermanent = false;
}

// Clears every flag without logging and cannot fail, even on an empty registry.
void SpeakerManager::resetPermanentFlags()
{
    std::unique_lock lock(queue_);
    for (const auto& entry : speakerDatabase_) {
        entry.second->isPermanent = false;
    }
}

void SpeakerManager::mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
    const std::optional<std::string>& mergedName, bool stopIfPermanent)
{
    // Checked before locking: merging a speaker into itself would erase the very record it was
    // merged into.
    if (sourceId == destinationId) {
        return;
    }
    std::unique_lock lock(queue_);
    const auto source = speakerDatabase_.find(sourceId);
    const auto destination = speakerDatabase_.find(destinationId);
    if (source == speakerDatabase_.end() || destination == speakerDatabase_.end()) {
        return;
    }
    // Only the source's permanence is consulted; a permanent destination always accepts the merge.
    if (stopIfPermanent && source->second->isPermanent) {
        return;
    }
    // The erase must come second because mergeWith reads the source record.
    destination->second->mergeWith(*source->second, mergedName);
    speakerDatabase_.erase(source);
}

std::vector<SpeakerManager::MergeCandidate> SpeakerManager::findMergeablePairs(
    std::optional<float> speakerThreshold, bool excludeIfBothPermanent) const
{
    const float threshold = speakerThreshold.value_or(this->speakerThreshold());
    std::shared_lock lock(queue_);
    std::vector<MergeCandidate> candidates;
    // The map is ordered by id, so each unordered pair is visited once, first before second in
    // text order. A permanent second speaker receives the first; otherwise the second merges into
    // the first, which keeps a permanent first speaker as destination. Example: "1" and "2" with
    // "2" permanent give {"1", "2"}; with neither permanent, {"2", "1"}.
    for (auto first = speakerDatabase_.begin(); first != speakerDatabase_.end(); ++first) {
        const Speaker& one = *first->second;
        for (auto second = std::next(first); second != speakerDatabase_.end(); ++second) {
            const Speaker& other = *second->second;
            if (excludeIfBothPermanent && one.isPermanent && other.isPermanent) {
                logger_.info("findMergeablePairs: Skipping " + first->first + " and " + second->first
                    + " as both are permanent");
                continue;
            }
            // A pair exactly at the threshold is not offered, and a length mismatch gives infinite
            // distance, which is never offered.
            if (SpeakerUtilities::cosineDistance(one.currentEmbedding, other.currentEmbedding) < threshold) {
                candidates.push_back(other.isPermanent ? MergeCandidate { first->first, second->first }
                                                       : MergeCandidate { second->first, first->first });
            }
        }
    }
    return candidates;
}

void SpeakerManager::removeSpeaker(const std::string& speakerId, bool keepIfPermanent)
{
    std::unique_lock lock(queue_);
    const auto found = speakerDatabase_.find(speakerId);
    if (found == speakerDatabase_.end()) {
        logger_.warning("Failed to remove speaker: " + speakerId + " (Speaker not found)");
        return;
    }
    // With keepIfPermanent false a permanent speaker is removed like any other.
    if (keepIfPermanent && found->second->isPermanent) {
        logger_.warning("Failed to remove speaker: " + speakerId + " (Speaker is permanent)");
        return;
    }
    speakerDatabase_.erase(found);
    logger_.info("Removing speaker: " + speakerId);
}

void SpeakerManager::removeSpeakersInactive(Date since, bool keepIfPermanent)
{
    std::unique_lock lock(queue_);
    std::erase_if(speakerDatabase_, [&](const auto& entry) {
        const Speaker& speaker = *entry.second;
        // Negated so only records strictly older than the cutoff go; one updated exactly at the
        // cutoff stays.
        if (!(speaker.updatedAt < since) || (keepIfPermanent && speaker.isPermanent)) {
            return false;
        }
        logger_.info("Removing speaker " + entry.first + " due to inactivity");
        return true;
    });
}

void SpeakerManager::removeSpeakersInactive(double seconds, bool keepIfPermanent)
{
    // The cutoff is fixed before waiting for the lock; a NaN span yields no cutoff and removes
    // nothing.
    if (const auto cutoff = inactivityCutoff(clock_->now(), seconds)) {
        removeSpeakersInactive(*cutoff, keepIfPermanent);
    }
}

void SpeakerManager::removeSpeakers(const SpeakerPredicate& predicate, bool keepIfPermanent)
{
    std::unique_lock lock(queue_);
    std::erase_if(speakerDatabase_, [&](const auto& entry) {
        const Speaker& speaker = *entry.second;
        // The predicate is evaluated for every speaker, permanent ones included, while the
        // exclusive lock is held.
        if (!predicate(speaker) || (keepIfPermanent && speaker.isPermanent)) {
            return false;
        }
        logger_.info("Removing speaker " + entry.first + " based on predicate");
        return true;
    });
}

void SpeakerManager::removeSpeakers(const SpeakerPredicate& predicate)
{
    removeSpeakers(predicate, true);
}

bool SpeakerManager::reassignSegment(const Platform::Uuid& segmentId, const std::string& from, const std::string& to)
{
    std::unique_lock lock(queue_);
    const auto source = speakerDatabase_.find(from);
    const auto target = speakerDatabase_.find(to);
    if (source == speakerDatabase_.end() || target == speakerDatabase_.end()) {
        logger_.warning("One or both speakers not found: from=" + from + ", to=" + to);
        return false;
    }
    // Only the first entry with this segment id moves; any duplicates stay behind.
    std::vector<RawEmbedding>& sourceEntries = source->second->rawEmbeddings;
    const auto entry = std::find_if(sourceEntries.begin(), sourceEntries.end(),
        [&](const RawEmbedding& candidate) { return candidate.segmentId == segmentId; });
    if (entry == sourceEntries.end()) {
        logger_.warning("Segment " + segmentId.uuidString() + " not found in speaker " + from);
        return false;
    }
    // The entry is moved into a local before erasing, so the push_back never reads the erased
    // slot. With from equal to to, the entry just goes to the end of the same history.
    RawEmbedding moved = std::move(*entry);
    sourceEntries.erase(entry);
    // Appended as is: no cap, and no recomputed embedding on either side.
    target->second->rawEmbeddings.push_back(std::move(moved));
    logger_.info("✅ Reassigned segment " + segmentId.uuidString() + " from " + from + " to " + to);
    return true;
}

SpeakerManager::GlobalSpeakerStats SpeakerManager::getGlobalSpeakerStats() const
{
    std::shared_lock lock(queue_);
    // Returning early also keeps the division below from dividing by zero.
    if (speakerDatabase_.empty()) {
        return { 0, 0.0f, 0.0f, 0 };
    }
    const auto totalSpeakers = static_cast<std::int64_t>(speakerDatabase_.size());
    float totalDuration = 0.0f;
    // A double holds any realistic total exactly and cannot overflow on
    // imported counts near the 64-bit limit.
    double updateTotal = 0.0;
    std::int64_t speakersWithHistory = 0;
    for (const auto& entry : speakerDatabase_) {
        const Speaker& speaker = *entry.second;
        totalDuration += speaker.duration;
        updateTotal += static_cast<double>(speaker.updateCount);
        speakersWithHistory += speaker.rawEmbeddings.empty() ? 0 : 1;
    }
    // The mean update count per speaker divided by ten is reported as confidence. For example, 4
    // and 8 updates over 2 speakers give 12 / 2 / 10 = 0.6. Updates of 10 and 20 give 1.5, which
    // is logged as 1.50 but returned capped at 1.
    const float average = static_cast<float>(updateTotal) / static_cast<float>(totalSpeakers) / 10.0f;
    logger_.info("Global stats - Speakers: " + std::to_string(totalSpeakers)
        + ", Duration: " + Platform::text::fixedDecimal(totalDuration, 1) + "s, Avg confidence: "
        + Platform::text::fixedDecimal(average, 2) + ", With history: " + std::to_string(speakersWithHistory));
    return { totalSpeakers, totalDuration, std::min(average, 1.0f), speakersWithHistory };
}

} // namespace Murmuro
