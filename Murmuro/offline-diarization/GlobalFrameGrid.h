#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Murmuro {

// The activity of every segmentation window laid on one time line of global
// frames. Per frame it keeps the summed activity of all local speakers and
// how many window frames landed there; per frame and cluster slot, the sum
// and count of the best local-speaker weight. Flat, frames × slots: an hour
// holds a few hundred thousand frames.
class GlobalFrameGrid {
public:
    GlobalFrameGrid(std::size_t frameCount, std::size_t slotCount);

    std::size_t frameCount() const noexcept { return summedActivity_.size(); }
    std::size_t slotCount() const noexcept { return slotCount_; }

    // One window frame landing on global frame `frame` (below frameCount()):
    // its local speakers' weights and, by local speaker, their cluster slots
    // (a negative slot or one past the last means none). A slot counts only
    // the largest weight of the local speakers it holds, and only when that
    // is above 0. Speakers past either list's end have no slot, but every
    // weight adds to the summed activity.
    void addWindowFrame(std::size_t frame, std::span<const float> weights, std::span<const std::int64_t> slots);

    // The mean summed activity of the window frames that landed on `frame`,
    // rounded to the nearest integer with ties to even and clamped to
    // 0 ... maxCount (a NaN mean counts 0); none where no window frame
    // landed.
    std::optional<std::int64_t> speakerCount(std::size_t frame, std::int64_t maxCount) const;

    // Sum ÷ count of the slot's best weights at `frame`; 0 without any.
    double meanScore(std::size_t frame, std::size_t slot) const;

    // The `count` slots (at most slotCount()) with the largest score sums at
    // `frame`, largest first, the lower slot first on equal sums: a stable
    // sort's first `count`. A slot without activity is chosen when fewer
    // slots have some. Written into `active`.
    void activeSlots(std::size_t frame, std::size_t count, std::vector<std::size_t>& active);

private:
    std::size_t cell(std::size_t frame, std::size_t slot) const noexcept { return frame * slotCount_ + slot; }

    std::size_t slotCount_;
    std::vector<double> summedActivity_;
    // Counts, exact in 32 bits: a frame receives a few window frames.
    std::vector<std::uint32_t> coverage_;
    std::vector<double> scoreSums_;
    std::vector<std::uint32_t> hitCounts_;
    // Per slot, the best weight of the window frame being added; all 0
    // between calls.
    std::vector<float> bestWeights_;
    std::vector<bool> chosen_;
};

} // namespace Murmuro
