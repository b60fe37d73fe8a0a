#pragma once

#include "Murmuro/offline-diarization/FrameMatrix.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Murmuro {

// The activity of every segmentation window laid on one time line of global
// frames (frame g covers g × frameDuration to (g + 1) × frameDuration), read
// frame by frame. Only the frame being read is held: its summed activity of
// all local speakers, how many window frames landed on it and, per cluster
// slot, the sum and count of the best local-speaker weight. Memory therefore
// grows with the slots and the windows, never with the recording's length
// times the slots; frames no window reaches are passed over without work.
class GlobalFrameGrid {
public:
    // `frameCount` global frames (at least 1) of `frameDuration` seconds
    // (finite, above 0), `slotCount` cluster slots.
    GlobalFrameGrid(double frameDuration, std::uint64_t frameCount, std::size_t slotCount);

    std::uint64_t frameCount() const noexcept { return frameCount_; }
    std::size_t slotCount() const noexcept { return slotCount_; }

    // Lays a window starting at `offsetSeconds` (finite) before the first
    // nextCoveredFrame(): its frames' local-speaker weights and, by local
    // speaker, their cluster slots (a negative slot or one past the last
    // means none; speakers past either list's end have no slot, but every
    // weight adds to the summed activity). Window frame f lands on the global
    // frame nearest (offset + f × frameDuration) ÷ frameDuration, halves away
    // from zero, kept on the grid. Both spans must outlive the reading.
    void addWindow(double offsetSeconds, const FrameMatrix& weights, std::span<const std::int64_t> slots);

    // Moves to the next global frame some window frame lands on and gathers
    // them, windows in the order they were laid; none after the last.
    std::optional<std::uint64_t> nextCoveredFrame();

    // Of the current frame: the mean summed activity, rounded to the nearest
    // integer with ties to even and clamped to 0 ... maxCount (a NaN mean
    // counts 0).
    std::int64_t speakerCount(std::int64_t maxCount) const;

    // Of the current frame: sum ÷ count of the slot's best weights; 0
    // without any.
    double meanScore(std::size_t slot) const;

    // Of the current frame: the `count` slots (at most slotCount()) with the
    // largest score sums, largest first, the lower slot first on equal sums:
    // a stable sort's first `count`. A slot without activity is chosen when
    // fewer slots have some. Written into `active`.
    void activeSlots(std::size_t count, std::vector<std::size_t>& active) const;

private:
    struct Window {
        double offset;
        const FrameMatrix* weights;
        std::span<const std::int64_t> slots;
        // The next frame of the window to gather.
        std::size_t cursor = 0;
    };

    std::uint64_t globalFrame(const Window& window, std::size_t frame) const;
    void startReading();
    void clearCurrentFrame();
    void gather(std::span<const float> weights, std::span<const std::int64_t> slots);

    double frameDuration_;
    std::uint64_t frameCount_;
    std::size_t slotCount_;
    // In the order laid.
    std::vector<Window> windows_;
    // Indices into windows_ by first global frame (then by order laid), and
    // how many of them have started.
    std::vector<std::size_t> starting_;
    std::size_t started_ = 0;
    bool reading_ = false;
    // Started windows with frames left to gather, in the order laid.
    std::vector<std::size_t> open_;

    // The current frame.
    double summedActivity_ = 0;
    std::uint32_t coverage_ = 0;
    std::vector<double> scoreSums_;
    std::vector<std::uint32_t> hitCounts_;
    // Slots with a hit at the current frame, in the order first hit.
    std::vector<std::size_t> touched_;
    // Per slot, the best weight of the window frame being gathered; all 0
    // between window frames.
    std::vector<float> bestWeights_;
};

} // namespace Murmuro
