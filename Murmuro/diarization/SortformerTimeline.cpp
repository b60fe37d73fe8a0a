/*
 * Turns streamed per-frame speaker probabilities into speech segments per speaker slot. addChunk
 * runs updateSpeaker over a chunk's confirmed probabilities as a finalized pass, whose open speech
 * and last segment carry over to the next chunk. It then reruns it over the tentative
 * probabilities, whose segments are rebuilt on every chunk. Finalized-pass segments ending too
 * near the chunk end wait as pending, copied into the tentative list, until settlePending
 * finalizes them. finalize turns everything tentative into finalized.
 */
#include "Murmuro/diarization/SortformerTimeline.h"

#include <algorithm>
#include <limits>

namespace Murmuro {

namespace {

constexpr std::int64_t kSlots = SortformerPostProcessingConfig::numSpeakers;

void appendValues(std::vector<float>& values, std::span<const float> more)
{
    values.insert(values.end(), more.begin(), more.end());
}

std::int64_t framesIn(std::span<const float> values)
{
    return static_cast<std::int64_t>(values.size()) / kSlots;
}

} // namespace

// reset sizes every per-slot list to kSlots, which updateSpeaker's indexing needs.
SortformerTimeline::SortformerTimeline(const SortformerPostProcessingConfig& config)
    : config_(config)
{
    reset();
}

SortformerTimeline::SortformerTimeline(
    std::span<const float> allPredictions, const SortformerPostProcessingConfig& config, bool isComplete)
    : SortformerTimeline(config)
{
    // This runs while numFrames_ is still 0, so frames are numbered from 0. A single finalized
    // pass also adds a trailing segment for speech still open at the end.
    const std::int64_t frames = framesIn(allPredictions);
    updateSegments(allPredictions, frames, true, true);
    framePredictions_.assign(allPredictions.begin(), allPredictions.end());
    numFrames_ = frames;
    trimPredictions();
    if (isComplete) {
        finalize();
    }
}

std::int64_t SortformerTimeline::numTentative() const noexcept
{
    return framesIn(tentativePredictions_);
}

float SortformerTimeline::duration() const noexcept
{
    return SortformerPostProcessingConfig::frameDurationSeconds * static_cast<float>(numFrames_);
}

float SortformerTimeline::tentativeDuration() const noexcept
{
    return SortformerPostProcessingConfig::frameDurationSeconds * static_cast<float>(numFrames_ + numTentative());
}

void SortformerTimeline::addChunk(const SortformerChunkResult& result)
{
    appendValues(framePredictions_, result.speakerPredictions);
    tentativePredictions_ = result.tentativePredictions;
    for (auto& list : tentativeSegments_) {
        list.clear();
    }
    // The finalized pass runs before numFrames_ advances and the tentative pass after, so each
    // numbers its frames from where its probabilities start. With no tentative frames, the second
    // pass returns early and no trailing segment is added.
    updateSegments(result.speakerPredictions, result.frameCount, true, false);
    numFrames_ += result.frameCount;
    updateSegments(tentativePredictions_, result.tentativeFrameCount, false, true);
    trimPredictions();
}

void SortformerTimeline::reset()
{
    framePredictions_.clear();
    tentativePredictions_.clear();
    numFrames_ = 0;
    segments_.assign(kSlots, {});
    tentativeSegments_.assign(kSlots, {});
    pendingSegments_.assign(kSlots, {});
    activeSpeakers_.assign(kSlots, false);
    activeStarts_.assign(kSlots, 0);
    recentSegments_.assign(kSlots, Bounds {});
}

void SortformerTimeline::finalize()
{
    appendValues(framePredictions_, tentativePredictions_);
    numFrames_ += numTentative();
    tentativePredictions_.clear();
    for (std::int64_t speaker = 0; speaker < kSlots; ++speaker) {
        auto& finalized = segments_[speaker];
        auto& tentative = tentativeSegments_[speaker];
        finalized.insert(finalized.end(), tentative.begin(), tentative.end());
        tentative.clear();
        // The carried segments were among the tentative ones.
        pendingSegments_[speaker].clear();
        // Only the last segment is checked, since it may be the trailing open one, which skipped
        // the minimum-length check.
        if (!finalized.empty() && finalized.back().length() < config_.minFramesOn) {
            finalized.pop_back();
        }
    }
    trimPredictions();
}

void SortformerTimeline::limitSegmentEnds(std::int64_t frame)
{
    for (Segments* lists : { &segments_, &tentativeSegments_, &pendingSegments_ }) {
        for (auto& list : *lists) {
            for (auto& segment : list) {
                // Clamps and drops: with frame 50, [45,60) becomes [45,50) and [55,60) is removed.
                segment.endFrame = std::min(segment.endFrame, frame);
            }
            std::erase_if(list, [](const SortformerSegment& segment) { return segment.length() <= 0; });
        }
    }
}

float SortformerTimeline::probability(std::int64_t speaker, std::int64_t frame) const noexcept
{
    // Trimming drops the oldest rows, so held rows start at frame numFrames_ − held. With 100
    // frames seen and 30 held, frame 75 reads row 5 and frame 60 reads 0.
    const std::int64_t firstHeld = numFrames_ - framesIn(framePredictions_);
    if (speaker < 0 || speaker >= kSlots || frame < firstHeld || frame >= numFrames_) {
        return 0.0f;
    }
    return framePredictions_[static_cast<std::size_t>((frame - firstHeld) * kSlots + speaker)];
}

float SortformerTimeline::tentativeProbability(std::int64_t speaker, std::int64_t frame) const noexcept
{
    // Here `frame` counts from the first tentative frame, not from the stream start.
    if (speaker < 0 || speaker >= kSlots || frame < 0 || frame >= numTentative()) {
        return 0.0f;
    }
    return tentativePredictions_[static_cast<std::size_t>(frame * kSlots + speaker)];
}

void SortformerTimeline::updateSegments(
    std::span<const float> predictions, std::int64_t frames, bool isFinalized, bool addTrailingTentative)
{
    frames = std::min(frames, framesIn(predictions));
    if (frames <= 0) {
        return;
    }
    for (std::int64_t speaker = 0; speaker < kSlots; ++speaker) {
        updateSpeaker(speaker, predictions, frames, isFinalized, addTrailingTentative);
    }
}

void SortformerTimeline::updateSpeaker(std::int64_t speaker, std::span<const float> predictions, std::int64_t frames,
    bool isFinalized, bool addTrailingTentative)
{
    const std::int64_t first = numFrames_;
    // A finalized segment ending before the horizon is final. A later onset starts no earlier than
    // first + frames − onsetPadFrames, and a merge needs a gap of at most minFramesOff, so that
    // segment can no longer be reopened.
    const std::int64_t horizon
        = isFinalized ? first + frames - (config_.onsetPadFrames + config_.offsetPadFrames + config_.minFramesOff) : 0;
    const std::int64_t trailingEnd = first + frames + config_.offsetPadFrames;
    auto& finalized = segments_[speaker];
    auto& pending = pendingSegments_[speaker];
    auto& tentative = tentativeSegments_[speaker];
    // These are working copies. Only the finalized pass stores them back, so the tentative pass
    // starts from the state after the confirmed frames and leaves it unchanged.
    bool active = activeSpeakers_[speaker];
    std::int64_t start = activeStarts_[speaker];
    Bounds recent = recentSegments_[speaker];
    // Which list holds the recent segment: the finalized one, else the
    // carried one in a finalized pass or the tentative one in the other.
    bool lastFinal = isFinalized && pending.empty();
    for (std::int64_t t = 0; t < frames; ++t) {
        const float p = predictions[static_cast<std::size_t>(t * kSlots + speaker)];
        if (active) {
            if (p >= config_.offsetThreshold) {
                continue;
            }
            const std::int64_t end = first + t + config_.offsetPadFrames;
            // Segments of minFramesOn frames or fewer are dropped and do not become the recent
            // segment.
            if (end - start > config_.minFramesOn) {
                const bool final = isFinalized && end < horizon;
                const SortformerSegment segment(
                    speaker, start, end, final, SortformerPostProcessingConfig::frameDurationSeconds);
                if (!isFinalized) {
                    tentative.push_back(segment);
                } else if (final) {
                    // Every pending segment ends before this one, so all of them settle first,
                    // keeping the finalized list in time order.
                    settlePending(speaker, std::numeric_limits<std::int64_t>::max());
                    finalized.push_back(segment);
                } else {
                    pending.push_back(segment);
                }
                recent = { start, end };
                lastFinal = final;
            }
            active = false;
        } else if (p > config_.onsetThreshold) {
            const std::int64_t newStart = std::max<std::int64_t>(first + t - config_.onsetPadFrames, 0);
            // A gap of at most minFramesOff reopens the recent segment. With minFramesOff 2 and
            // recent [10,20), an onset starting at 21 removes that segment from its list and
            // resumes from 10.
            if (newStart - recent.end > config_.minFramesOff) {
                start = newStart;
            } else {
                auto& holder = lastFinal ? finalized : (isFinalized ? pending : tentative);
                if (!holder.empty()) {
                    holder.pop_back();
                }
                start = recent.start;
            }
            active = true;
        }
    }
    if (isFinalized) {
        activeSpeakers_[speaker] = active;
        activeStarts_[speaker] = start;
        recentSegments_[speaker] = recent;
        settlePending(speaker, horizon);
        // Pending segments stay pending, and copies go into the tentative list, which the next
        // addChunk clears.
        tentative.insert(tentative.end(), pending.begin(), pending.end());
    }
    // Speech still open at the end gets a tentative segment reaching offsetPadFrames past the last
    // frame.
    if (addTrailingTentative && active && start < trailingEnd) {
        tentative.emplace_back(
            speaker, start, trailingEnd, false, SortformerPostProcessingConfig::frameDurationSeconds);
    }
}

void SortformerTimeline::settlePending(std::int64_t speaker, std::int64_t horizon)
{
    auto& pending = pendingSegments_[speaker];
    auto& finalized = segments_[speaker];
    const auto settled = std::find_if(
        pending.begin(), pending.end(), [&](const SortformerSegment& segment) { return segment.endFrame >= horizon; });
    // Stops at the first pending segment ending at or after `horizon`.
    for (auto it = pending.begin(); it != settled; ++it) {
        it->isFinalized = true;
        finalized.push_back(*it);
    }
    pending.erase(pending.begin(), settled);
}

void SortformerTimeline::trimPredictions()
{
    if (!config_.maxStoredFrames) {
        return;
    }
    // Keeps the newest maxStoredFrames rows, and a negative cap keeps none. numFrames_ is
    // unchanged, so probability() still maps absolute frames.
    const std::int64_t keep = std::max<std::int64_t>(*config_.maxStoredFrames, 0);
    const std::int64_t held = framesIn(framePredictions_);
    if (held > keep) {
        framePredictions_.erase(framePredictions_.begin(), framePredictions_.begin() + (held - keep) * kSlots);
    }
}

} // namespace Murmuro
