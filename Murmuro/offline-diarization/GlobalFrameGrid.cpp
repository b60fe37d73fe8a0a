/*
 * Merges windows, each stepping through its own frames, into one pass over global frames in
 * ascending order. addWindow only records windows. The first nextCoveredFrame sorts them by
 * starting frame. Each call then opens the windows starting at the smallest pending frame, gathers
 * every open window's frames landing there into per-slot sums and counts, and closes finished
 * windows. The per-frame queries read only what the last call gathered.
 */
#include "Murmuro/offline-diarization/GlobalFrameGrid.h"

#include <algorithm>
#include <cmath>

namespace Murmuro {

GlobalFrameGrid::GlobalFrameGrid(double frameDuration, std::uint64_t frameCount, std::size_t slotCount)
    : frameDuration_(frameDuration)
    , frameCount_(frameCount)
    , slotCount_(slotCount)
    , scoreSums_(slotCount, 0.0)
    , hitCounts_(slotCount, 0)
    , bestWeights_(slotCount, 0.0f)
{
}

void GlobalFrameGrid::addWindow(double offsetSeconds, const FrameMatrix& weights, std::span<const std::int64_t> slots)
{
    // Skipping empty windows keeps every returned frame backed by at least one gathered window
    // frame; an empty one would still open at its frame 0 and could yield a frame with coverage 0.
    if (weights.frameCount() > 0) {
        windows_.push_back({ offsetSeconds, &weights, slots });
    }
}

// Monotone in `frame`, so a window's frames land in order.
std::uint64_t GlobalFrameGrid::globalFrame(const Window& window, std::size_t frame) const
{
    // E.g. duration 0.016 s, offset 0.5 s, frame 3: 0.548 ÷ 0.016 = 34.25, which rounds to global
    // frame 34.
    const double seconds = window.offset + frameDuration_ * static_cast<double>(frame);
    const double position = std::round(seconds / frameDuration_);
    // Negative positions, and NaN, go to frame 0.
    if (!(position > 0)) {
        return 0;
    }
    // frameCount_ is at least 1, so frameCount_ − 1 does not wrap; positions at or past it clamp
    // to the last frame, which also keeps the cast in range.
    const double last = static_cast<double>(frameCount_ - 1);
    return position >= last ? frameCount_ - 1 : static_cast<std::uint64_t>(position);
}

void GlobalFrameGrid::startReading()
{
    reading_ = true;
    starting_.resize(windows_.size());
    for (std::size_t index = 0; index < windows_.size(); ++index) {
        starting_[index] = index;
    }
    // Sorted by first frame, so the windows still to open are always a prefix of what remains;
    // stable keeps equal starts in the order laid.
    std::stable_sort(starting_.begin(), starting_.end(),
        [&](std::size_t a, std::size_t b) { return globalFrame(windows_[a], 0) < globalFrame(windows_[b], 0); });
}

void GlobalFrameGrid::clearCurrentFrame()
{
    summedActivity_ = 0;
    coverage_ = 0;
    // Only slots hit at the last frame can be non-zero, so resetting touched_ avoids a pass over
    // every slot.
    for (const std::size_t slot : touched_) {
        scoreSums_[slot] = 0;
        hitCounts_[slot] = 0;
    }
    touched_.clear();
}

std::optional<std::uint64_t> GlobalFrameGrid::nextCoveredFrame()
{
    if (!reading_) {
        startReading();
    }
    clearCurrentFrame();
    std::optional<std::uint64_t> frame;
    // The next frame is the smallest of the open windows' next frames and the first frame of the
    // next window to start; neither existing means reading is over.
    for (const std::size_t index : open_) {
        const std::uint64_t next = globalFrame(windows_[index], windows_[index].cursor);
        frame = frame ? std::min(*frame, next) : next;
    }
    if (started_ < starting_.size()) {
        const std::uint64_t first = globalFrame(windows_[starting_[started_]], 0);
        frame = frame ? std::min(*frame, first) : first;
    }
    if (!frame) {
        return std::nullopt;
    }
    // Every window whose first frame is this one opens now; upper_bound on indices keeps open_ in
    // the order laid, so gathering follows that order.
    for (; started_ < starting_.size() && globalFrame(windows_[starting_[started_]], 0) == *frame; ++started_) {
        open_.insert(std::upper_bound(open_.begin(), open_.end(), starting_[started_]), starting_[started_]);
    }
    for (const std::size_t index : open_) {
        Window& window = windows_[index];
        // Frames clamped onto the last global frame all land together; the cursor stops at the
        // first frame landing later.
        for (; window.cursor < window.weights->frameCount() && globalFrame(window, window.cursor) == *frame;
             ++window.cursor) {
            gather(window.weights->frame(window.cursor), window.slots);
        }
    }
    // A window closes once its cursor reaches its frame count and never reopens, since started_
    // has moved past it.
    std::erase_if(
        open_, [&](std::size_t index) { return windows_[index].cursor == windows_[index].weights->frameCount(); });
    return frame;
}

void GlobalFrameGrid::gather(std::span<const float> weights, std::span<const std::int64_t> slots)
{
    const std::size_t assigned = std::min(weights.size(), slots.size());
    const auto slotOf = [&](std::size_t speaker) -> std::optional<std::size_t> {
        const std::int64_t slot = slots[speaker];
        if (slot < 0 || static_cast<std::uint64_t>(slot) >= slotCount_) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(slot);
    };
    for (std::size_t speaker = 0; speaker < assigned; ++speaker) {
        // First pass: each slot's largest weight among the local speakers mapped to it; weights at
        // or below 0, and NaN, never replace the 0 start.
        if (const auto slot = slotOf(speaker); slot && weights[speaker] > bestWeights_[*slot]) {
            bestWeights_[*slot] = weights[speaker];
        }
    }
    // Each slot's best weight is taken once and reset, however many local
    // speakers share the slot.
    for (std::size_t speaker = 0; speaker < assigned; ++speaker) {
        const auto slot = slotOf(speaker);
        // A slot at 0 here had no positive weight or was already counted for an earlier speaker
        // sharing it. E.g. speakers 0 and 2 on slot 1 with 0.3 and 0.8: speaker 0 adds 0.8 and
        // resets, speaker 2 skips, one hit.
        if (!slot || !(bestWeights_[*slot] > 0)) {
            continue;
        }
        // A zero count means the slot's first hit at this frame, so it enters touched_ once.
        if (hitCounts_[*slot] == 0) {
            touched_.push_back(*slot);
        }
        scoreSums_[*slot] += static_cast<double>(bestWeights_[*slot]);
        ++hitCounts_[*slot];
        bestWeights_[*slot] = 0;
    }

    double frameActivity = 0;
    // Activity adds every weight of the frame, speakers without a slot included; coverage_ counts
    // gathered window frames.
    for (const float weight : weights) {
        frameActivity += static_cast<double>(weight);
    }
    summedActivity_ += frameActivity;
    ++coverage_;
}

std::int64_t GlobalFrameGrid::speakerCount(std::int64_t maxCount) const
{
    // E.g. 3.0 summed over 2 window frames gives 1.5, which becomes 2 under the default rounding
    // mode; 2.5 would also give 2.
    const double rounded = std::nearbyint(summedActivity_ / static_cast<double>(coverage_));
    const double upper = static_cast<double>(std::max<std::int64_t>(maxCount, 0));
    // Also covers a NaN mean, including 0 ÷ 0 before any frame has been gathered.
    if (!(rounded > 0)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::min(rounded, upper));
}

double GlobalFrameGrid::meanScore(std::size_t slot) const
{
    const std::uint32_t hits = hitCounts_[slot];
    return hits == 0 ? 0.0 : scoreSums_[slot] / static_cast<double>(hits);
}

void GlobalFrameGrid::activeSlots(std::size_t count, std::vector<std::size_t>& active) const
{
    count = std::min(count, slotCount_);
    // Hit slots have positive sums (only weights above 0 are added, so never
    // NaN); every other slot's sum is 0 and comes after them by index.
    active = touched_;
    std::sort(active.begin(), active.end(), [&](std::size_t a, std::size_t b) {
        return scoreSums_[a] > scoreSums_[b] || (scoreSums_[a] == scoreSums_[b] && a < b);
    });
    if (active.size() > count) {
        active.resize(count);
    }
    // Fills up with unhit slots from 0 upward; it ends because count is at most slotCount and hit
    // plus unhit slots make slotCount.
    for (std::size_t slot = 0; active.size() < count; ++slot) {
        if (hitCounts_[slot] == 0) {
            active.push_back(slot);
        }
    }
}

} // namespace Murmuro
