/*
 * Rebuilds final speaker segments from the segmentation windows and each window's cluster
 * assignments. Every window is laid onto a global frame grid, and the frames the windows cover are
 * walked one at a time. Along the way, RunCollector turns each cluster's stretch of active frames
 * into a segment. The raw segments then go through mergeSegments, which joins same-speaker
 * neighbours across short gaps, and sanitize, which drops short segments and, when configured,
 * clips overlaps in excludeOverlaps. The grid's frame cursor is shared state: speakerCount and
 * meanScore read the frame that nextCoveredFrame last returned, so they must be called before the
 * cursor advances.
 */
#include "Murmuro/offline-diarization/OfflineReconstruction.h"

#include "Murmuro/offline-diarization/GlobalFrameGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>

namespace Murmuro {

namespace {

// One open run of frames of one cluster.
struct Accumulator {
    // Seconds at which the run's first frame starts, taken from the frame index.
    double start;
    // Seconds at which the run's latest frame ends; finish() emits the run with this end.
    double end;
    // Sum of the grid's mean score over the run's frames; divided by frameCount it gives the
    // segment's quality.
    double scoreSum;
    std::int64_t frameCount;
};

// Centroids are held in double, but segments carry float embeddings, so each value is narrowed.
std::vector<float> narrowed(const std::vector<double>& values)
{
    return { values.begin(), values.end() };
}

// Orders by start time alone, so std::stable_sort keeps ties in their prior order, which for fresh
// runs is slot order.
bool startsEarlier(const TimedSpeakerSegment& a, const TimedSpeakerSegment& b)
{
    return a.startTimeSeconds() < b.startTimeSeconds();
}

// Writes "count:frames" pairs in ascending count order, e.g. {0:120, 2:35} gives "0:120, 2:35"; an
// empty map gives an empty string.
std::string histogramText(const std::map<std::int64_t, std::int64_t>& framesPerCount)
{
    std::string text;
    for (const auto& [count, frames] : framesPerCount) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(frames);
    }
    return text;
}

// Segments of runs of frames, one cluster at a time, from the grid's
// speaker counts and score sums, frame by frame.
class RunCollector {
public:
    // Gives every grid slot an embedding: the narrowed centroid of the same index. A slot beyond
    // the centroids gets zeros as long as the first centroid, or an empty vector when there are no
    // centroids at all.
    RunCollector(const GlobalFrameGrid& grid, double frameDuration, const std::vector<std::vector<double>>& centroids)
        : grid_(grid)
        , frameDuration_(frameDuration)
    {
        const std::size_t fallbackLength = centroids.empty() ? 0 : centroids.front().size();
        for (std::size_t slot = 0; slot < grid.slotCount(); ++slot) {
            embeddings_.push_back(
                slot < centroids.size() ? narrowed(centroids[slot]) : std::vector<float>(fallbackLength, 0.0f));
        }
    }

    // The grid's current frame, or with a count of 0 any frame no window
    // reaches.
    void addFrame(std::uint64_t frame, std::int64_t speakerCount)
    {
        // Start times come from the frame index rather than from summed durations, so rounding
        // does not drift: frame 250 at 0.02 s starts at 5.0 s.
        const double start = frameDuration_ * static_cast<double>(frame);
        grid_.activeSlots(static_cast<std::size_t>(speakerCount), active_);
        for (auto run = open_.begin(); run != open_.end();) {
            if (std::find(active_.begin(), active_.end(), run->first) != active_.end()) {
                ++run;
                continue;
            }
            // A closing run ends at this frame's start. That equals its own end when frames are
            // consecutive, and the gap frame that buildSegments inserts keeps it so after a jump.
            if (run->second.start < start) {
                emit(run->first, run->second, start);
            }
            run = open_.erase(run);
        }
        for (const std::size_t slot : active_) {
            const double score = grid_.meanScore(slot);
            // A newly active slot opens a one-frame run; an already open slot extends its run to
            // this frame and adds this frame's score.
            const auto [run, opened] = open_.try_emplace(slot, Accumulator { start, start + frameDuration_, score, 1 });
            if (!opened) {
                run->second.end = start + frameDuration_;
                run->second.scoreSum += score;
                ++run->second.frameCount;
            }
        }
    }

    // Closes runs still open after the last frame at their own end. The segments are moved out, so
    // a collector yields them once.
    std::vector<TimedSpeakerSegment> finish()
    {
        for (const auto& [slot, run] : open_) {
            if (run.start < run.end) {
                emit(slot, run, run.end);
            }
        }
        open_.clear();
        return std::move(segments_);
    }

private:
    // Quality is the run's mean score clamped to 0..1, e.g. scores 0.9, 0.7 and 0.8 give 0.8; slot
    // 0 is named "S1".
    void emit(std::size_t slot, const Accumulator& run, double end)
    {
        const double quality = run.frameCount > 0 ? run.scoreSum / static_cast<double>(run.frameCount) : 0.0;
        segments_.emplace_back("S" + std::to_string(slot + 1), embeddings_[slot], static_cast<float>(run.start),
            static_cast<float>(end), static_cast<float>(std::clamp(quality, 0.0, 1.0)));
    }

    const GlobalFrameGrid& grid_;
    const double frameDuration_;
    std::vector<std::vector<float>> embeddings_;
    // By slot: runs close in slot order.
    std::map<std::size_t, Accumulator> open_;
    // Refilled by the grid on every addFrame and reused from frame to frame.
    std::vector<std::size_t> active_;
    std::vector<TimedSpeakerSegment> segments_;
};

} // namespace

OfflineReconstruction::OfflineReconstruction(OfflineDiarizerConfig config)
    : config_(std::move(config))
    , logger_("OfflineReconstruction")
{
}

double OfflineReconstruction::chunkOffset(const SegmentationOutput& segmentation, std::int64_t chunk) const
{
    // A negative index falls through to the product and gives a negative start.
    if (chunk >= 0 && static_cast<std::uint64_t>(chunk) < segmentation.chunkOffsets.size()) {
        return segmentation.chunkOffsets[static_cast<std::size_t>(chunk)];
    }
    return static_cast<double>(chunk) * config_.segmentation.windowDurationSeconds;
}

std::optional<OfflineReconstruction::GridShape> OfflineReconstruction::gridShape(
    const SegmentationOutput& segmentation, std::size_t clusterCount) const
{
    const double frameDuration = segmentation.frameDuration;
    // The negated comparison also rejects a NaN frame duration; zero, negative and infinite
    // durations are rejected too.
    if (segmentation.numChunks <= 0 || segmentation.numFrames <= 0 || !(frameDuration > 0)
        || !std::isfinite(frameDuration)) {
        return std::nullopt;
    }
    // Every window spans the same number of frames, so the grid ends where the latest-ending chunk
    // ends.
    const double windowSpan = frameDuration * static_cast<double>(segmentation.numFrames);
    double latestEnd = -std::numeric_limits<double>::infinity();
    bool finite = true;
    const auto consider = [&](std::int64_t chunk) {
        const double end = chunkOffset(segmentation, chunk) + windowSpan;
        finite = finite && std::isfinite(end);
        latestEnd = std::max(latestEnd, end);
    };
    const auto listed
        = std::min<std::int64_t>(segmentation.numChunks, static_cast<std::int64_t>(segmentation.chunkOffsets.size()));
    for (std::int64_t chunk = 0; chunk < listed; ++chunk) {
        consider(chunk);
    }
    // Unlisted offsets grow linearly with the chunk index, so the first and
    // the last of them bound all the others.
    if (segmentation.numChunks > listed) {
        consider(listed);
        consider(segmentation.numChunks - 1);
    }
    // Example: 500 frames of 0.02 s span 10 s; a latest offset of 30 s gives latestEnd 40 s and
    // 2000 frames. An infinite end is caught by `finite`, and a NaN ratio fails the next
    // comparison.
    const double frames = std::ceil(latestEnd / frameDuration);
    // 2^63 is exact in a double: every count below it is a frame index.
    if (!finite || !(frames < 9223372036854775808.0)) {
        return std::nullopt;
    }
    // When latestEnd is at or below zero there is still one frame. The slot count is at least 1,
    // so the grid always has a slot, even with no centroids.
    return GridShape { frames < 1 ? 1 : static_cast<std::uint64_t>(frames), std::max<std::size_t>(clusterCount, 1) };
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::buildSegments(const SegmentationOutput& segmentation,
    const std::vector<std::vector<std::int64_t>>& hardClusters, const std::vector<std::vector<double>>& centroids) const
{
    const auto shape = gridShape(segmentation, centroids.size());
    if (!shape) {
        return {};
    }
    // One slot per cluster: the cluster indices in hardClusters address these slots.
    GlobalFrameGrid grid(segmentation.frameDuration, shape->frameCount, shape->slotCount);
    // Only chunks that can hold weights are laid; the others have an offset
    // (they bound the grid) and nothing else. Without a listed assignment
    // every local speaker has no cluster.
    const std::size_t laid
        = std::min<std::size_t>(static_cast<std::size_t>(segmentation.numChunks), segmentation.speakerWeights.size());
    for (std::size_t chunk = 0; chunk < laid; ++chunk) {
        grid.addWindow(chunkOffset(segmentation, static_cast<std::int64_t>(chunk)), segmentation.speakerWeights[chunk],
            chunk < hardClusters.size() ? std::span<const std::int64_t>(hardClusters[chunk])
                                        : std::span<const std::int64_t>());
    }

    // Per-frame speaker counts are capped by the model's local speaker count and by the number of
    // slots.
    const std::int64_t maxCount
        = std::min<std::int64_t>(segmentation.numSpeakers, static_cast<std::int64_t>(shape->slotCount));
    RunCollector runs(grid, segmentation.frameDuration, centroids);
    // Frames per speaker count, used only for the debug histogram.
    std::map<std::int64_t, std::int64_t> framesPerCount;
    std::optional<std::uint64_t> previous;
    while (const auto frame = grid.nextCoveredFrame()) {
        // The first frame no window reaches ends every run; those after it
        // change nothing.
        if (previous && *frame > *previous + 1) {
            runs.addFrame(*previous + 1, 0);
        }
        // The count is taken before RunCollector reads the grid's slots and scores for the same
        // frame.
        const std::int64_t count = grid.speakerCount(maxCount);
        ++framesPerCount[count];
        runs.addFrame(*frame, count);
        previous = frame;
    }
    // If the grid extends past the last covered frame, open runs close at the next frame;
    // otherwise finish() closes them at their own end.
    if (previous && *previous + 1 < shape->frameCount) {
        runs.addFrame(*previous + 1, 0);
    }
    if (!framesPerCount.empty()) {
        logger_.debug("Speaker-count histogram " + histogramText(framesPerCount));
    }
    // The larger of the two configured gaps decides which same-speaker neighbours merge.
    const double gap = std::max(config_.postProcessing.minGapDurationSeconds, config_.segmentation.minDurationOff);
    return sanitize(mergeSegments(runs.finish(), gap));
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeSegments(
    std::vector<TimedSpeakerSegment> segments, double gapThreshold) const
{
    if (segments.empty()) {
        return {};
    }
    // Only the next segment in start order is considered. Two segments of one speaker with another
    // speaker's segment starting between them therefore stay separate.
    std::stable_sort(segments.begin(), segments.end(), startsEarlier);
    std::vector<TimedSpeakerSegment> merged;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const TimedSpeakerSegment& next = segments[i];
        const double gap = static_cast<double>(next.startTimeSeconds()) - static_cast<double>(current.endTimeSeconds());
        // A NaN gap fails the comparison and keeps the segments apart; a negative gap, meaning an
        // overlap, merges them.
        if (next.speakerId() != current.speakerId() || !(gap <= gapThreshold)) {
            merged.push_back(std::move(current));
            current = next;
            continue;
        }
        const float currentDuration = current.endTimeSeconds() - current.startTimeSeconds();
        const float nextDuration = next.endTimeSeconds() - next.startTimeSeconds();
        // Quality is weighted by duration: 2 s at 0.8 and 1 s at 0.5 give (1.6 + 0.5) / 3 = 0.7.
        // With no total duration the plain mean is used.
        const double totalDuration = static_cast<double>(currentDuration) + static_cast<double>(nextDuration);
        float quality;
        if (totalDuration <= 0) {
            quality = std::clamp((current.qualityScore() + next.qualityScore()) * 0.5f, 0.0f, 1.0f);
        } else {
            const double weighted = static_cast<double>(current.qualityScore()) * static_cast<double>(currentDuration)
                + static_cast<double>(next.qualityScore()) * static_cast<double>(nextDuration);
            quality = static_cast<float>(std::clamp(weighted / totalDuration, 0.0, 1.0));
        }
        // Keeps the first segment's start and embedding and ends at the later end, so a segment
        // contained in the current one never shortens it.
        current = TimedSpeakerSegment(current.speakerId(), current.embedding(), current.startTimeSeconds(),
            std::max(current.endTimeSeconds(), next.endTimeSeconds()), quality);
    }
    merged.push_back(std::move(current));
    return merged;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::sanitize(std::vector<TimedSpeakerSegment> segments) const
{
    std::stable_sort(segments.begin(), segments.end(), startsEarlier);
    // The stricter of the two minimums applies. The negated test below also drops segments whose
    // duration is NaN.
    const float minimumDuration = std::max(static_cast<float>(config_.embedding.minSegmentDurationSeconds),
        static_cast<float>(config_.segmentation.minDurationOn));
    std::erase_if(segments, [&](const TimedSpeakerSegment& segment) {
        return !(segment.endTimeSeconds() - segment.startTimeSeconds() >= minimumDuration);
    });
    return config_.postProcessing.exclusiveSegments ? excludeOverlaps(segments) : segments;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::excludeOverlaps(
    const std::vector<TimedSpeakerSegment>& segments) const
{
    const float minimumDuration = static_cast<float>(config_.embedding.minSegmentDurationSeconds);
    std::vector<TimedSpeakerSegment> kept;
    for (const TimedSpeakerSegment& segment : segments) {
        const float end = segment.endTimeSeconds();
        // Each kept segment starts at or after the previous kept end, so the last kept one has the
        // latest end, and clipping against it clips against all of them.
        const float start = kept.empty() ? segment.startTimeSeconds()
                                         : std::max(segment.startTimeSeconds(), kept.back().endTimeSeconds());
        // Fully covered segments, and clipped pieces shorter than the embedding minimum, are
        // dropped; the minDurationOn bound used in sanitize is not applied here.
        if (end <= start || end - start < minimumDuration) {
            continue;
        }
        const float fullDuration = end - segment.startTimeSeconds();
        // Example: a 4–8 s segment after a kept one ending at 5 s keeps 5–8 s, a fraction of 0.75,
        // so a quality of 0.8 becomes 0.6.
        const float keptFraction = fullDuration > 0 ? (end - start) / fullDuration : 1.0f;
        float quality = segment.qualityScore() * keptFraction;
        quality = quality > 1.0f ? 1.0f : (quality < 0.0f ? 0.0f : quality);
        kept.emplace_back(segment.speakerId(), segment.embedding(), start, end, quality);
    }
    return kept;
}

std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(
    const std::vector<TimedSpeakerSegment>& segments) const
{
    std::map<std::string, std::pair<std::vector<float>, std::int64_t>> sums;
    for (const TimedSpeakerSegment& segment : segments) {
        // A speaker's first segment fixes the sum's length, e.g. [1, 3] then [3, 5] averages to
        // [2, 4]. The count is at least 1, so the scale is finite; empty input gives an empty
        // database.
        auto [entry, inserted] = sums.try_emplace(segment.speakerId());
        auto& [sum, count] = entry->second;
        if (inserted) {
            sum = segment.embedding();
        } else {
            const std::size_t length = std::min(sum.size(), segment.embedding().size());
            for (std::size_t i = 0; i < length; ++i) {
                sum[i] += segment.embedding()[i];
            }
        }
        ++count;
    }
    std::map<std::string, std::vector<float>> database;
    for (auto& [speakerId, entry] : sums) {
        auto& [sum, count] = entry;
        const float scale = 1.0f / static_cast<float>(count);
        for (float& value : sum) {
            value *= scale;
        }
        database.emplace(speakerId, std::move(sum));
    }
    return database;
}

} // namespace Murmuro
