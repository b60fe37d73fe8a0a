#include "Murmuro/offline-diarization/GlobalFrameGrid.h"

#include <algorithm>
#include <cmath>

namespace Murmuro {

GlobalFrameGrid::GlobalFrameGrid(std::size_t frameCount, std::size_t slotCount)
    : slotCount_(slotCount)
    , summedActivity_(frameCount, 0.0)
    , coverage_(frameCount, 0)
    , scoreSums_(frameCount * slotCount, 0.0)
    , hitCounts_(frameCount * slotCount, 0)
    , bestWeights_(slotCount, 0.0f)
    , chosen_(slotCount, false)
{
}

void GlobalFrameGrid::addWindowFrame(std::size_t frame, std::span<const float> weights,
    std::span<const std::int64_t> slots)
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
        if (const auto slot = slotOf(speaker); slot && weights[speaker] > bestWeights_[*slot]) {
            bestWeights_[*slot] = weights[speaker];
        }
    }
    // Each slot's best weight is taken once and reset, however many local
    // speakers share the slot.
    for (std::size_t speaker = 0; speaker < assigned; ++speaker) {
        const auto slot = slotOf(speaker);
        if (!slot || !(bestWeights_[*slot] > 0)) {
            continue;
        }
        scoreSums_[cell(frame, *slot)] += static_cast<double>(bestWeights_[*slot]);
        ++hitCounts_[cell(frame, *slot)];
        bestWeights_[*slot] = 0;
    }

    double frameActivity = 0;
    for (const float weight : weights) {
        frameActivity += static_cast<double>(weight);
    }
    summedActivity_[frame] += frameActivity;
    ++coverage_[frame];
}

std::optional<std::int64_t> GlobalFrameGrid::speakerCount(std::size_t frame, std::int64_t maxCount) const
{
    if (coverage_[frame] == 0) {
        return std::nullopt;
    }
    const double rounded = std::nearbyint(summedActivity_[frame] / static_cast<double>(coverage_[frame]));
    const double upper = static_cast<double>(std::max<std::int64_t>(maxCount, 0));
    if (!(rounded > 0)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::min(rounded, upper));
}

double GlobalFrameGrid::meanScore(std::size_t frame, std::size_t slot) const
{
    const std::uint32_t hits = hitCounts_[cell(frame, slot)];
    return hits == 0 ? 0.0 : scoreSums_[cell(frame, slot)] / static_cast<double>(hits);
}

void GlobalFrameGrid::activeSlots(std::size_t frame, std::size_t count, std::vector<std::size_t>& active)
{
    active.clear();
    count = std::min(count, slotCount_);
    // Repeatedly the first highest remaining slot: a stable descending sort's
    // first `count`, without sorting all slots per frame. Sums are never NaN
    // (only weights above 0 are added).
    std::fill(chosen_.begin(), chosen_.end(), false);
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t best = slotCount_;
        for (std::size_t slot = 0; slot < slotCount_; ++slot) {
            if (chosen_[slot]) {
                continue;
            }
            if (best == slotCount_ || scoreSums_[cell(frame, slot)] > scoreSums_[cell(frame, best)]) {
                best = slot;
            }
        }
        chosen_[best] = true;
        active.push_back(best);
    }
}

} // namespace Murmuro
