#pragma once

#include "Murmuro/diarization/SortformerChunkResult.h"
#include "Murmuro/diarization/SortformerPostProcessingConfig.h"
#include "Murmuro/diarization/SortformerSegment.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace Murmuro {

// Turns the Sortformer diarizer's frame probabilities into per-speaker
// segments with hysteresis, pads, a minimum segment length and a minimum gap.
// It keeps the confirmed probabilities (optionally only the newest
// maxStoredFrames frames), the latest look-ahead, finalized segments that
// later input cannot change and tentative ones for the still-open tail.
//
// Frames are diarizer frames counted from the start of the stream; values
// are frame-major, numSpeakers per frame. No lock: the diarizer changes it
// only under its own, and readers read between its processing calls.
class SortformerTimeline {
public:
    using Segments = std::vector<std::vector<SortformerSegment>>;

    explicit SortformerTimeline(const SortformerPostProcessingConfig& config);

    // A timeline over a complete probability list: one finalized pass with
    // the open tail as a tentative segment, then trimming, and with
    // `isComplete` finalize().
    SortformerTimeline(
        std::span<const float> allPredictions, const SortformerPostProcessingConfig& config, bool isComplete);

    const SortformerPostProcessingConfig& config() const noexcept { return config_; }
    const std::vector<float>& framePredictions() const noexcept { return framePredictions_; }
    const std::vector<float>& tentativePredictions() const noexcept { return tentativePredictions_; }
    // Confirmed frames received so far; trimming does not reduce it.
    std::int64_t numFrames() const noexcept { return numFrames_; }
    std::int64_t numTentative() const noexcept;
    // Per speaker, in time order.
    const Segments& segments() const noexcept { return segments_; }
    const Segments& tentativeSegments() const noexcept { return tentativeSegments_; }
    float duration() const noexcept;
    float tentativeDuration() const noexcept;

    // Takes one processing call's output; chunks are taken to follow each
    // other without gaps, whatever their startFrame says.
    void addChunk(const SortformerChunkResult& result);
    // Back to the state after construction; the configuration stays.
    void reset();
    // Ends the stream: the look-ahead becomes confirmed and the tentative
    // segments finalized; a last segment shorter than minFramesOn goes.
    void finalize();
    // Cuts every segment end past `frame` back to it: a whole recording's
    // end pad must not reach beyond its audio.
    void limitSegmentEnds(std::int64_t frame);

    // Speaker `speaker` of stream frame `frame`; 0 for a frame not confirmed
    // yet, one trimming has dropped, or a speaker beyond the slots.
    float probability(std::int64_t speaker, std::int64_t frame) const noexcept;
    // Speaker `speaker` of look-ahead frame `frame` (counted from the first
    // tentative frame); 0 outside.
    float tentativeProbability(std::int64_t speaker, std::int64_t frame) const noexcept;

private:
    struct Bounds {
        std::int64_t start = 0;
        std::int64_t end = 0;
    };

    // The scan over `frames` frames starting at stream frame numFrames_. A
    // finalized pass keeps its hysteresis state for the next one.
    void updateSegments(
        std::span<const float> predictions, std::int64_t frames, bool isFinalized, bool addTrailingTentative);
    void updateSpeaker(std::int64_t speaker, std::span<const float> predictions, std::int64_t frames, bool isFinalized,
        bool addTrailingTentative);
    // Moves the speaker's carried segments that end before `horizon` into
    // its finalized list.
    void settlePending(std::int64_t speaker, std::int64_t horizon);
    void trimPredictions();

    SortformerPostProcessingConfig config_;
    std::vector<float> framePredictions_;
    std::vector<float> tentativePredictions_;
    std::int64_t numFrames_ = 0;
    Segments segments_;
    Segments tentativeSegments_;
    std::vector<bool> activeSpeakers_;
    std::vector<std::int64_t> activeStarts_;
    std::vector<Bounds> recentSegments_;
    // Segments a finalized pass closed at or after its horizon: a later onset
    // may still reopen them, so they are carried into the next finalized
    // pass rather than filed as final (and shown among the tentative ones
    // meanwhile).
    Segments pendingSegments_;
};

} // namespace Murmuro
